#pragma once

#include "shell/Language.h"

namespace kvn::testing
{

/** Sets the interface language for a scope and restores the previous one:
    a test that checks texts in one language does not depend on the locale
    or on what an earlier test left. The process's own once-only choice from
    the locale is made first, so that it cannot switch the language during
    the scope. */
class ScopedInterfaceLanguage
{
public:
    explicit ScopedInterfaceLanguage (bool english)
        : saved ((chooseUiLanguage(), englishUi.exchange (english)))
    {
    }
    ~ScopedInterfaceLanguage() { englishUi = saved; }
    ScopedInterfaceLanguage (const ScopedInterfaceLanguage&) = delete;
    ScopedInterfaceLanguage& operator= (const ScopedInterfaceLanguage&) = delete;

private:
    const bool saved;
};

} // namespace kvn::testing
