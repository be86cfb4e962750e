/*
 * Describes a fixed pair of classes through the factory interface but declines to create either.
 * The class info getters share one source, getClassInfo2, whose result the other two convert. The
 * object starts with one reference owned by its creator and deletes itself when release reaches
 * zero, so it has to be made with new.
 */
#pragma once

// A stand-in for JUCE's VST3 factory: the two classes JUCE describes for this
// plug-in (audio component and edit controller), with reference counting that
// a test can watch.

#include <pluginterfaces/base/ipluginbase.h>

#include <atomic>
#include <cstring>

namespace kvn::ara::test
{

class FakeVst3Factory : public Steinberg::IPluginFactory3
{
public:
    // These two values are the last two words of both class ids in getClassInfo2; the ids differ
    // only in their second word.
    static constexpr Steinberg::uint32 manufacturer = 0x44726E6D; // "Drnm"
    static constexpr Steinberg::uint32 plugIn = 0x4B76416E;       // "KvAn"

    // The counter is borrowed and must outlive the factory, because the destructor writes to it.
    // It goes up by one here and down by one there; null turns the counting off.
    explicit FakeVst3Factory (std::atomic<int>* liveCount = nullptr)
        : live (liveCount)
    {
        if (live != nullptr)
            ++*live;
    }
    virtual ~FakeVst3Factory()
    {
        if (live != nullptr)
            --*live;
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        using namespace Steinberg;
        // The ids in this list have decayed to pointers, so the length must come from the TUID
        // type. One cast serves all four ids because the interfaces form a single inheritance
        // chain.
        for (const auto* known : { FUnknown_iid, IPluginFactory_iid, IPluginFactory2_iid, IPluginFactory3_iid })
            if (std::memcmp (iid, known, sizeof (TUID)) == 0)
            {
                // The caller receives its own reference and has to release it.
                addRef();
                *obj = static_cast<IPluginFactory3*> (this);
                return kResultOk;
            }
        *obj = nullptr;
        return kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return ++refs; }
    Steinberg::uint32 PLUGIN_API release() override
    {
        // The count is kept in a local because the member no longer exists after the delete.
        const auto left = --refs;
        if (left == 0)
            delete this;
        return left;
    }

    Steinberg::tresult PLUGIN_API getFactoryInfo (Steinberg::PFactoryInfo* info) override
    {
        *info = Steinberg::PFactoryInfo ("Dranmoore", "", "", Steinberg::PFactoryInfo::kUnicode);
        return Steinberg::kResultOk;
    }
    // Must agree with the index range that getClassInfo2 accepts, 0 and 1.
    Steinberg::int32 PLUGIN_API countClasses() override { return 2; }

    Steinberg::tresult PLUGIN_API getClassInfo (Steinberg::int32 index, Steinberg::PClassInfo* info) override
    {
        // On a bad index the caller's struct is left untouched.
        Steinberg::PClassInfo2 full;
        if (getClassInfo2 (index, &full) != Steinberg::kResultOk)
            return Steinberg::kInvalidArgument;
        *info = Steinberg::PClassInfo (full.cid, full.cardinality, full.category, full.name);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API getClassInfo2 (Steinberg::int32 index, Steinberg::PClassInfo2* info) override
    {
        if (index < 0 || index > 1)
            return Steinberg::kInvalidArgument;
        const Steinberg::TUID component = INLINE_UID (0xABCDEF01, 0x9182FAEB, manufacturer, plugIn);
        const Steinberg::TUID controller = INLINE_UID (0xABCDEF01, 0x1234ABCD, manufacturer, plugIn);
        *info = Steinberg::PClassInfo2 (index == 0 ? component : controller, Steinberg::PClassInfo::kManyInstances,
                                        index == 0 ? "Audio Module Class" : "Component Controller Class", "korvane", 0, "Fx|Tools",
                                        "Dranmoore", "1.0.1", "VST 3.7.7");
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API getClassInfoUnicode (Steinberg::int32 index, Steinberg::PClassInfoW* info) override
    {
        Steinberg::PClassInfo2 full;
        if (getClassInfo2 (index, &full) != Steinberg::kResultOk)
            return Steinberg::kInvalidArgument;
        *info = Steinberg::PClassInfoW();
        // Id and category are plain bytes in both structs and can be copied. The name is 16-bit
        // text, so only its first letter is set, and the zeroed struct terminates it.
        std::memcpy (info->cid, full.cid, sizeof (Steinberg::TUID));
        info->cardinality = full.cardinality;
        std::memcpy (info->category, full.category, sizeof (info->category));
        info->name[0] = 'k';
        return Steinberg::kResultOk;
    }
    // Accepts any context but keeps no pointer and takes no reference.
    Steinberg::tresult PLUGIN_API setHostContext (Steinberg::FUnknown*) override { return Steinberg::kResultOk; }

    // Only counts the request, so a test can tell whether a call got through to this factory.
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::FIDString, Steinberg::FIDString, void** obj) override
    {
        ++instancesAsked;
        *obj = nullptr;
        return Steinberg::kNotImplemented;
    }

    int instancesAsked = 0;

private:
    // Starts at 1 for the creator, so a fresh factory is returned without an addRef.
    std::atomic<Steinberg::uint32> refs{ 1 };
    std::atomic<int>* live;
};

} // namespace kvn::ara::test
