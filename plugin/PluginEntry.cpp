// The one processor of the deliverables and the entry point that JUCE's wrappers call.
#include "BrindolinGlue.h"
#include "Processor.h"

template class vc::Processor<BrindolinGlue>;

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new vc::Processor<BrindolinGlue>();
}
