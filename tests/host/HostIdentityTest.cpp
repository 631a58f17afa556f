/*
 * Checks from three sides that the built VST3 bundle identifies itself as expected: the
 * description JUCE's scan produces, the factory read straight from the shared object loaded with
 * dlopen, and the bus layouts and MIDI flags of a loaded instance. The factory test keeps the
 * module's order of calls: entry point, factory, second factory interface, releases, exit point,
 * then unload. Each test loads the bundle itself and shares no state with the others.
 */
#include "HostFixture.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <array>
#include <cstring>
#include <dlfcn.h>

namespace
{

using ozl::hosttest::loadPlugin;

TEST (HostedBundle, DescribesItselfAsTheLimiter)
{
    juce::VST3PluginFormat format;
    const auto found = ozl::hosttest::describeBundle (format);
    // Exactly one type must come back; the dereference of found[0] below depends on it.
    ASSERT_EQ (found.size(), 1);

    const auto& description = *found[0];
    EXPECT_EQ (description.name, "Ozra's Limiter");
    EXPECT_EQ (description.manufacturerName, "Quillfen");
    EXPECT_EQ (description.category, "Fx|Dynamics|Mastering");
    EXPECT_EQ (description.version, "0.1.0");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
}

// Class IDs, categories and vendor as the factory itself reports them: hosts
// store these IDs in their projects, so they must never change.
TEST (HostedBundle, FactoryClassInformation)
{
    using namespace Steinberg;

    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here with dlerror's
    // message instead of later inside a call.
    void* module = dlopen (OZL_VST3_BINARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << dlerror();

    using ModuleEntry = bool (*) (void*);
    using GetFactory = IPluginFactory* (*) ();
    auto entry = reinterpret_cast<ModuleEntry> (dlsym (module, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory"));
    ASSERT_NE (getFactory, nullptr);
    // Only GetPluginFactory is required on this path; when ModuleEntry exists it must succeed
    // before the factory is asked for.
    if (entry != nullptr)
        ASSERT_TRUE (entry (module));

    IPluginFactory* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    PFactoryInfo factoryInfo {};
    ASSERT_EQ (factory->getFactoryInfo (&factoryInfo), kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "Quillfen");
    EXPECT_STREQ (factoryInfo.url, "");
    EXPECT_STREQ (factoryInfo.email, "");
    EXPECT_EQ (factoryInfo.flags, PFactoryInfo::kUnicode);

    // The loop below pairs each class index with expected by position, so the factory must list
    // the processor first and the controller second.
    ASSERT_EQ (factory->countClasses(), 2);

    struct Expected
    {
        const char* category;
        std::array<unsigned char, 16> cid;
    };
    const Expected expected[] = {
        { "Audio Module Class", { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 'Q', 'l', 'f', 'n', 'O', 'z', 'l', 't' } },
        { "Component Controller Class", { 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD, 'Q', 'l', 'f', 'n', 'O', 'z', 'l', 't' } },
    };

    // Category and subcategory strings come from the IPluginFactory2 class info; queryInterface
    // adds a reference, which is released at the end along with the factory's.
    IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (factory->queryInterface (IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)), kResultOk);

    for (int32 index = 0; index < 2; ++index)
    {
        PClassInfo2 info {};
        ASSERT_EQ (factory2->getClassInfo2 (index, &info), kResultOk);
        EXPECT_STREQ (info.category, expected[index].category);
        EXPECT_STREQ (info.name, "Ozra's Limiter");
        EXPECT_STREQ (info.subCategories, "Fx|Dynamics|Mastering");
        EXPECT_STREQ (info.vendor, "Quillfen");
        EXPECT_STREQ (info.version, "0.1.0");
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
        EXPECT_EQ (info.classFlags, 0u);
        // The class ID is a 16-byte array that may hold zero bytes, so it is compared with memcmp
        // over all 16 rather than as a string.
        EXPECT_EQ (std::memcmp (info.cid, expected[index].cid.data(), 16), 0) << "class " << index;
    }

    // Both references are dropped before ModuleExit, and dlclose comes last, so nothing from the
    // factory outlives the module's teardown.
    factory2->release();
    factory->release();
    using ModuleExit = bool (*)();
    if (auto exitModule = reinterpret_cast<ModuleExit> (dlsym (module, "ModuleExit")))
        exitModule();
    dlclose (module);
}

TEST (HostedBundle, AcceptsStereoAndMonoOnly)
{
    auto plugin = loadPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set input;
        Set output;
        bool supported;
    };
    // Each layout has one input and one output bus; the rejected rows cover a channel count that
    // changes from input to output and a layout wider than stereo.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.supported)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }

    EXPECT_EQ (plugin->getName(), "Ozra's Limiter");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
}

} // namespace
