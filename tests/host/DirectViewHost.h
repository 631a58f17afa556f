#pragma once

// A host window that drives the plug-in's VST3 view itself, as Ardour does:
// it makes its own edit controller on the hosted component, attaches the
// controller's view to a window of its own, runs the plug-in's events through
// its run loop, and hands the view every size the window manager gives the
// window - without asking the view to constrain it first (JUCE's own hosting
// always asks, so it can never show a size off the plug-in's ratio).

#include "HostWindow.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace ozl::hosttest
{

class DirectViewHost : public juce::Component,
                       public Steinberg::IPlugFrame,
                       public Steinberg::Linux::IRunLoop
{
public:
    explicit DirectViewHost (juce::AudioPluginInstance& plugin)
    {
        using namespace Steinberg;

        auto* component = componentOf (plugin);
        void* module = dlopen (OZL_VST3_BINARY, RTLD_NOW | RTLD_NOLOAD);
        if (component == nullptr || module == nullptr)
            return;

        using GetFactory = IPluginFactory* (*) ();
        auto getFactory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory"));
        dlclose (module); // the hosting keeps its own reference
        TUID controllerId {};
        if (getFactory == nullptr || component->getControllerClassId (controllerId) != kResultOk)
            return;

        auto* factory = getFactory();
        if (factory == nullptr)
            return;
        factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller));
        factory->release();
        if (controller == nullptr || controller->initialize (nullptr) != kResultOk)
            return;

        // Connected one way only: the controller finds the processor through
        // the component, while the component keeps the hosting's controller.
        Vst::IConnectionPoint *ours = nullptr, *theirs = nullptr;
        controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&ours));
        component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&theirs));
        if (ours != nullptr && theirs != nullptr)
            ours->connect (theirs);
        if (ours != nullptr)
            ours->release();
        if (theirs != nullptr)
            theirs->release();

        view = controller->createView (Vst::ViewType::kEditor);
        if (view == nullptr)
            return;

        ViewRect size {};
        view->getSize (&size);
        setBounds (0, 0, size.getWidth(), size.getHeight());
        addToDesktop (0);
        window.redirect (getWindowHandle());
        setVisible (true);

        view->setFrame (this);
        attached = view->attached (getWindowHandle(), kPlatformTypeX11EmbedWindowID) == kResultTrue;
        runMessages (300);
    }

    ~DirectViewHost() override
    {
        if (view != nullptr)
        {
            if (attached)
                view->removed();
            view->setFrame (nullptr);
            view->release();
        }
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        timers.clear();
        for (const auto& [fd, handlers] : fdHandlers)
            juce::LinuxEventLoop::unregisterFdCallback (fd);
        removeFromDesktop();
    }

    bool isAttached() const noexcept { return attached; }

    juce::Image capture() { return window.capture (getWidth(), getHeight()); }
    ::Window pluginWindow() { return window.pluginWindow(); }
    ::Window frameWindow() { return (::Window) (juce::pointer_sized_uint) getWindowHandle(); }
    juce::Colour pixel (juce::Point<int> at) { return window.pixel (at); }
    void click (juce::Point<int> at) { window.click (at); }
    // `click` waits for it itself; a click the X server routes by the
    // pointer's place (XTest) must wait for it first.
    bool waitUntilViewable() { return window.waitUntilViewable(); }

    // The window manager gives the host's window a size; the host passes it
    // on to the view as it stands.
    void force (int width, int height)
    {
        setSize (width, height);
        Steinberg::ViewRect rect { 0, 0, width, height };
        view->onSize (&rect);
        runMessages (100);
    }

    // IPlugFrame: the plug-in asks for a size; the host takes it and confirms it.
    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* resized, Steinberg::ViewRect* rect) override
    {
        if (resized == nullptr || rect == nullptr)
            return Steinberg::kInvalidArgument;
        setSize (rect->getWidth(), rect->getHeight());
        resized->onSize (rect);
        return Steinberg::kResultTrue;
    }

    // IRunLoop: the plug-in's file descriptors and timers, served by this
    // process's message loop.
    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
                                                        Steinberg::Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return Steinberg::kInvalidArgument;
        auto& handlers = fdHandlers[fd];
        if (handlers.empty())
            juce::LinuxEventLoop::registerFdCallback (fd, [this] (int ready)
            {
                const auto copy = fdHandlers[ready];
                for (auto* h : copy)
                    h->onFDIsSet (ready);
            });
        handlers.push_back (handler);
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override
    {
        for (auto it = fdHandlers.begin(); it != fdHandlers.end();)
        {
            auto& handlers = it->second;
            handlers.erase (std::remove (handlers.begin(), handlers.end(), handler), handlers.end());
            if (handlers.empty())
            {
                juce::LinuxEventLoop::unregisterFdCallback (it->first);
                it = fdHandlers.erase (it);
            }
            else
            {
                ++it;
            }
        }
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler,
                                                 Steinberg::Linux::TimerInterval milliseconds) override
    {
        if (handler == nullptr || milliseconds == 0)
            return Steinberg::kInvalidArgument;
        timers.push_back (std::make_unique<PluginTimer> (handler, (int) milliseconds));
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const auto& t) { return t->handler == handler; }),
                      timers.end());
        return Steinberg::kResultTrue;
    }

    // Lives as long as the test holds it: no reference counting.
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        using namespace Steinberg;
        if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *object = static_cast<IPlugFrame*> (this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
        {
            *object = static_cast<Linux::IRunLoop*> (this);
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1000; }
    Steinberg::uint32 PLUGIN_API release() override { return 1000; }

private:
    struct PluginTimer : private juce::Timer
    {
        PluginTimer (Steinberg::Linux::ITimerHandler* h, int milliseconds) : handler (h) { startTimer (milliseconds); }
        ~PluginTimer() override { stopTimer(); }
        void timerCallback() override { handler->onTimer(); }
        Steinberg::Linux::ITimerHandler* handler;
    };

    ReadableWindow window;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::IPlugView* view = nullptr;
    bool attached = false;
    std::map<int, std::vector<Steinberg::Linux::IEventHandler*>> fdHandlers;
    std::vector<std::unique_ptr<PluginTimer>> timers;
};

} // namespace ozl::hosttest
