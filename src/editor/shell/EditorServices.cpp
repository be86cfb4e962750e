/*
 * Holds the single EditorServices object, created empty on first use.
 */
#include "editor/shell/EditorServices.h"

namespace kvn
{

EditorServices& EditorServices::installed()
{
    static EditorServices services;
    return services;
}

} // namespace kvn
