// The one processor of the deliverables with its editor, and the entry point that JUCE's
// wrappers call. Here the processor and the editor meet: the processor's header knows nothing
// of the user interface.
#include "BrindolinGlue.h"
#include "Processor.h"
#include "../ui/Editor.h"

template class vc::Processor<BrindolinGlue>;

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new vc::Processor<BrindolinGlue>();
}
