/* What a test scripts the simulated head-mounted device with. The test
   publishes the structure in the plug-in interface registry under
   SIMULATED_VR_CONTROL_ID before it loads the plug-in; the plug-in keeps the
   pointer and fills in registerDevice. */
#ifndef SIMULATED_VR_CONTROL_H
#define SIMULATED_VR_CONTROL_H

#include "gfx/plugins/GannetVrDevicePlugin.h"

#include <stdint.h>

#define SIMULATED_VR_CONTROL_ID_0 0x5157u
#define SIMULATED_VR_CONTROL_ID_1 0x7652u
#define SIMULATED_VR_CONTROL_ID_2 1u
#define SIMULATED_VR_CONTROL_ID_3 2u

typedef struct SimulatedVrControl
{
    /* Set by the test: told every call as one line ("main 0 5", "render 4 0", "info", ...). */
    void (*record)(const char* text);
    /* Set by the plug-in: registers the descriptor named below through the VR interface. */
    void (*registerDevice)(void);
    char name[GANNET_VR_NAME_SIZE];
    int32_t initializeResult;
    int32_t present;
    int32_t pauseRequest;
    int32_t wantsQuit;
    /* Answered true this many times. */
    int32_t restartRequests;
    /* Which table functions the device has. */
    int32_t hasRenderEvent;
    int32_t hasInfo;
    int32_t hasPauseRequest;
    int32_t hasIdle;
    int32_t hasAudio;
    int32_t hasAdapter;
    uint8_t audioOutput[16];
    uint8_t audioInput[16];
    uint32_t adapter[2];
    /* Tracked nodes reported by index, and controllers copied into the polled records. */
    int32_t hasNodes;
    int32_t nodeCount;
    GannetVrNodeRecord nodes[16];
    int32_t hasInput;
    GannetVrControllerRecord controllers[12];
    uint8_t anyController[20];
    /* Eye-texture functions: told of each texture made and released; the
       device supplies the native texture when suppliesEyeTextures is set. */
    int32_t hasEyeTextureFunctions;
    int32_t suppliesEyeTextures;
    /* A hidden-area mesh of one triangle per eye (the lower-left corner), and
       the eye-begins call before it. */
    int32_t hasHiddenAreaMesh;
    /* The table's data fields (everything before the native pointer) that initialize copies in. */
    GannetVrDeviceTable table;
    /* Compositor layers: shown ("layer") and hidden ("hide layers"), the last layer kept. */
    int32_t hasLayers;
    void* lastLayer;
} SimulatedVrControl;

#endif
