/*
 * Puts a wrapper around a VST3 factory so that the host sees one more class behind the wrapped
 * ones. The constructor scans the inner classes once and fixes the index and the ID of the extra
 * class; class queries and createInstance compare against these two values and pass other requests
 * to the inner factory. Creating the extra class gives a small reference-counted object that
 * returns the ARA description from the provider function. Without an audio component in the inner
 * factory the wrapper just forwards.
 */
#include "platform/ara/Vst3AraFactory.h"

#include <atomic>
#include <cstring>

namespace kvn::ara
{
namespace
{
using namespace Steinberg;

constexpr const char* audioComponentCategory = "Audio Module Class";

// Class and interface IDs are raw bytes, not text: a zero byte may occur anywhere in them, so the
// whole TUID is compared instead of using a string comparison.
bool sameId (const void* a, const void* b) noexcept
{
    return std::memcmp (a, b, sizeof (TUID)) == 0;
}

// Overwrites just the ID, category and cardinality, so the name and the remaining fields stay as
// the inner factory filled them for the audio component.
template <typename Info>
void describeAsAraClass (Info& info, const TUID araClassId)
{
    std::memcpy (info.cid, araClassId, sizeof (TUID));
    // Clearing the field first and copying at most its size minus one keeps the text terminated.
    std::memset (info.category, 0, sizeof (info.category));
    std::strncpy (info.category, kARAMainFactoryClass, sizeof (info.category) - 1);
    info.cardinality = PClassInfo::kManyInstances;
}

/** Reference counting shared by the two objects below. */
class RefCounted
{
protected:
    uint32 retain() noexcept { return ++count; }
    // Self is the concrete class, so delete runs the right destructor although this base has no
    // virtual one.
    template <typename Self>
    uint32 releaseAndMaybeDelete (Self* self) noexcept
    {
        // The result of the decrement itself is tested. Reading the counter again could let two
        // threads that release together both see 0.
        const auto left = --count;
        if (left == 0)
            delete self;
        return left;
    }

private:
    // Starts at 1, the reference of whoever created the object.
    std::atomic<uint32> count{ 1 };
};

class AraMainFactory final
    : public IMainFactory
    , private RefCounted
{
public:
    explicit AraMainFactory (ARAFactoryProvider p)
        : provider (p)
    {
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (sameId (iid, IMainFactory_iid) || sameId (iid, FUnknown_iid))
        {
            retain();
            *obj = static_cast<IMainFactory*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return retain(); }
    uint32 PLUGIN_API release() override { return releaseAndMaybeDelete (this); }

    const ARAFactory* PLUGIN_API getFactory() override { return provider != nullptr ? provider() : nullptr; }

private:
    ARAFactoryProvider provider;
};

class AraPluginFactory final
    : public IPluginFactory3
    , private RefCounted
{
public:
    AraPluginFactory (IPluginFactory* innerFactory, ARAFactoryProvider p)
        : inner (innerFactory)
        , provider (p)
    {
        // A successful queryInterface hands over a reference, which the destructor gives back. A
        // null inner2 or inner3 marks an interface the wrapped factory lacks.
        void* queried = nullptr;
        if (inner->queryInterface (IPluginFactory2_iid, &queried) == kResultOk)
            inner2 = static_cast<IPluginFactory2*> (queried);
        queried = nullptr;
        if (inner->queryInterface (IPluginFactory3_iid, &queried) == kResultOk)
            inner3 = static_cast<IPluginFactory3*> (queried);

        innerCount = inner->countClasses();
        // The first audio component wins. With the classes component and controller,
        // componentIndex becomes 0, innerCount is 2, and the ARA class answers at index 2.
        for (int32 i = 0; i < innerCount; ++i)
        {
            PClassInfo info;
            if (inner->getClassInfo (i, &info) == kResultOk
                && std::strncmp (info.category, audioComponentCategory, sizeof (info.category)) == 0)
            {
                componentIndex = i;
                araMainFactoryClassId (info.cid, araClassId);
                break;
            }
        }
    }

    ~AraPluginFactory()
    {
        if (inner3 != nullptr)
            inner3->release();
        if (inner2 != nullptr)
            inner2->release();
        inner->release();
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // The newer factory interfaces are offered only when the inner factory has them, so a host
        // falls back to the older calls instead of meeting kNotImplemented.
        const bool known = sameId (iid, FUnknown_iid) || sameId (iid, IPluginFactory_iid)
                           || (sameId (iid, IPluginFactory2_iid) && inner2 != nullptr)
                           || (sameId (iid, IPluginFactory3_iid) && inner3 != nullptr);
        if (!known)
        {
            *obj = nullptr;
            return kNoInterface;
        }
        retain();
        *obj = static_cast<IPluginFactory3*> (this);
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return retain(); }
    uint32 PLUGIN_API release() override { return releaseAndMaybeDelete (this); }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override { return inner->getFactoryInfo (info); }
    int32 PLUGIN_API countClasses() override { return innerCount + (hasAraClass() ? 1 : 0); }

    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
    {
        return classInfo (index, info, [this] (int32 i, PClassInfo* into) { return inner->getClassInfo (i, into); });
    }

    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
    {
        if (inner2 == nullptr)
            return kNotImplemented;
        return classInfo (index, info, [this] (int32 i, PClassInfo2* into) { return inner2->getClassInfo2 (i, into); });
    }

    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override
    {
        if (inner3 == nullptr)
            return kNotImplemented;
        return classInfo (index, info, [this] (int32 i, PClassInfoW* into) { return inner3->getClassInfoUnicode (i, into); });
    }

    tresult PLUGIN_API setHostContext (FUnknown* context) override
    {
        return inner3 != nullptr ? inner3->setHostContext (context) : kNotImplemented;
    }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        if (!hasAraClass() || cid == nullptr || !sameId (cid, araClassId))
            return inner->createInstance (cid, iid, obj);

        *obj = nullptr;
        // The new object holds one reference and a successful query adds the host's. The release
        // drops the first one, so after a refused interface it deletes the object and obj stays
        // null.
        auto* mainFactory = new AraMainFactory (provider);
        const auto result = mainFactory->queryInterface (reinterpret_cast<const char*> (iid), obj);
        mainFactory->release();
        return result;
    }

private:
    // The wrapped classes as they are; the ARA class as the audio component
    // with its own ID and category.
    template <typename Info, typename InnerGetter>
    tresult classInfo (int32 index, Info* info, InnerGetter&& getInner)
    {
        // Indices outside the range also go to the inner factory, which answers for them.
        if (!isAraIndex (index))
            return getInner (index, info);
        if (info == nullptr || getInner (componentIndex, info) != kResultOk)
            return kResultFalse;
        describeAsAraClass (*info, araClassId);
        return kResultOk;
    }

    bool hasAraClass() const noexcept { return componentIndex >= 0; }
    bool isAraIndex (int32 index) const noexcept { return hasAraClass() && index == innerCount; }

    IPluginFactory* inner;
    IPluginFactory2* inner2 = nullptr;
    IPluginFactory3* inner3 = nullptr;
    ARAFactoryProvider provider;
    int32 innerCount = 0;
    // Stays -1 when no audio component was found; then no class is added.
    int32 componentIndex = -1;
    TUID araClassId{};
};
} // namespace

void araMainFactoryClassId (const TUID componentClassId, TUID result)
{
    // Bytes 4 to 7 hold the second word, in the byte layout of the platform's SDK.
    const TUID classWord = INLINE_UID (0, 0xA1B2C3D4, 0, 0);
    std::memcpy (result, componentClassId, sizeof (TUID));
    std::memcpy (result + 4, classWord + 4, 4);
}

IPluginFactory* createAraPluginFactory (IPluginFactory* inner, ARAFactoryProvider provider)
{
    return inner != nullptr ? new AraPluginFactory (inner, provider) : nullptr;
}

} // namespace kvn::ara
