/* A generator library with every entry point, each answering 0 (the
 * context call hands out the handle 7); built once more without its link
 * entry, which the loader must refuse. */
#include <stdint.h>

/* Keeps a function visible for lookup by name even if the build hides symbols by default. */
#define EXPORT __attribute__((visibility("default")))

EXPORT int32_t GannetGeneratorCreateContext(uintptr_t* context, void* userData, uint32_t flags, uint32_t reserved)
{
    (void)userData;
    (void)reserved;
    *context = flags == 0x10004u ? 7u : 0u;
    /* Reports success for other flags too: with flags 0 the result is still 0, and only the handle
       0 shows the difference. */
    return 0;
}
/* This entry and those below read no arguments and write nothing back, so a caller's output
   variables keep their values. */
EXPORT int32_t GannetGeneratorSetCallback(void) { return 0; }
EXPORT int32_t GannetGeneratorDestroyContext(void) { return 0; }
EXPORT int32_t GannetGeneratorCreateInstance(void) { return 0; }
EXPORT int32_t GannetGeneratorReleaseInstance(void) { return 0; }
EXPORT int32_t GannetGeneratorGetInputDescriptor(void) { return 0; }
EXPORT int32_t GannetGeneratorSetInput(void) { return 0; }
EXPORT int32_t GannetGeneratorRequestOutputs(void) { return 0; }
EXPORT int32_t GannetGeneratorSetOptions(void) { return 0; }
EXPORT int32_t GannetGeneratorRun(void) { return 0; }
EXPORT int32_t GannetGeneratorEndRun(void) { return 0; }
EXPORT int32_t GannetGeneratorGetOutputInfo(void) { return 0; }
EXPORT int32_t GannetGeneratorFetchOutput(void) { return 0; }
EXPORT int32_t GannetGeneratorCreateLinkerContext(void) { return 0; }
EXPORT int32_t GannetGeneratorSetLinkerCallback(void) { return 0; }
EXPORT int32_t GannetGeneratorCreateLinker(void) { return 0; }
EXPORT int32_t GannetGeneratorAddPackage(void) { return 0; }
EXPORT int32_t GannetGeneratorDeclareOutput(void) { return 0; }
EXPORT int32_t GannetGeneratorConstantInput(void) { return 0; }
EXPORT int32_t GannetGeneratorSelect(void) { return 0; }
#ifndef GANNET_FAKE_GENERATOR_WITHOUT_LINK
/* Absent when the macro is defined. All other entries are still exported then, so this one name is
   the only difference between the two builds, and a refusal of the second must come from it. */
EXPORT int32_t GannetGeneratorLink(void) { return 0; }
#endif
EXPORT int32_t GannetGeneratorReleaseLinker(void) { return 0; }
EXPORT int32_t GannetGeneratorReleaseLinkerContext(void) { return 0; }
