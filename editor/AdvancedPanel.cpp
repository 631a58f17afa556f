#include "AdvancedPanel.h"

namespace ozl::plugin
{

AdvancedPanel::AdvancedPanel (PluginProcessor& processorToShow)
    : processor (processorToShow)
{
    setTitle ("Advanced");
}

AdvancedPanel::~AdvancedPanel() = default;

void AdvancedPanel::paint (juce::Graphics&) {}

void AdvancedPanel::resized() {}

void AdvancedPanel::refresh() {}

void AdvancedPanel::changeInterface (const std::function<void (InterfaceState&)>& change)
{
    auto state = processor.interfaceState();
    change (state);
    if (onInterfaceChange)
        onInterfaceChange (state);
}

void AdvancedPanel::buildRows() {}
void AdvancedPanel::buildInterfaceControls() {}
void AdvancedPanel::refreshControls (const InterfaceState&) {}
void AdvancedPanel::rebuildLeftLines (const EngineMeasurements&, bool) {}
void AdvancedPanel::rebuildRightLines (const EngineMeasurements&) {}

} // namespace ozl::plugin
