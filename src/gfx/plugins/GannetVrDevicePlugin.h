/* The VR device interface for native plug-ins, in C.
 *
 * A plug-in finds the interface in the plug-in interface registry (its load
 * export receives the registry) under GANNET_VR_PLUGIN_INTERFACE_ID_*: the
 * registry answers the address of a slot that holds the interface's address,
 * or null. The plug-in
 * registers a device by handing a descriptor by value to RegisterVrDevice.
 * The player copies the descriptor; when it selects the device it zero-fills
 * a device table and passes it to the descriptor's initialize function, which
 * fills it. From then on the player talks to the device through the table.
 *
 * Layouts are those of an x86-64 build: the texts and byte flags keep their
 * places and order, pointers are 8 bytes and naturally aligned. Texts are
 * 8-bit strings in zero-filled 64-byte fields; a text that fills its field
 * has no terminator and ends at the field's end. A null function is absent.
 */
#ifndef GANNET_VR_DEVICE_PLUGIN_H
#define GANNET_VR_DEVICE_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GANNET_VR_NAME_SIZE 64

/* The four 32-bit words of the interface's registry identifier, in memory order. */
#define GANNET_VR_PLUGIN_INTERFACE_ID_0 0x22F14E65u
#define GANNET_VR_PLUGIN_INTERFACE_ID_1 0x3C1FEEFFu
#define GANNET_VR_PLUGIN_INTERFACE_ID_2 0x19682DF3u
#define GANNET_VR_PLUGIN_INTERFACE_ID_3 0x80CCBA4Fu

/* Supported eye-texture layouts (table field supportedEyeTextureLayouts). */
#define GANNET_VR_LAYOUT_SEPARATE 1
#define GANNET_VR_LAYOUT_SIDE_BY_SIDE 2
#define GANNET_VR_LAYOUT_ARRAY 4

/* A tracked node as the device reports it (92 bytes). */
typedef struct GannetVrNodeRecord
{
    char name[GANNET_VR_NAME_SIZE];
    float position[3];
    float rotation[4]; /* x, y, z, w */
} GannetVrNodeRecord;

/* One controller as the device reports it (196 bytes): 255.0 and 255 mean "no value". */
typedef struct GannetVrControllerRecord
{
    char name[GANNET_VR_NAME_SIZE];
    float axes[28];
    uint8_t buttons[20];
} GannetVrControllerRecord;

typedef struct GannetVrDeviceTable GannetVrDeviceTable;

/* Main-thread events (function event) and render-thread events (function
 * renderEvent) take an event number and a 32-bit value; float values are
 * passed as their bits. */
typedef void (*GannetVrEventFunction)(int32_t event, int32_t value);
typedef int32_t (*GannetVrTrackedNodeFunction)(int32_t index, GannetVrNodeRecord* out);
typedef void (*GannetVrInfoFunction)(GannetVrDeviceTable* table);
/* Told of each eye texture the player creates; answers non-zero and sets
 * *nativeTexture when the device supplies the texture itself. */
typedef int32_t (*GannetVrEyeTextureCreatedFunction)(int32_t entry, int32_t eye, int32_t width, int32_t height,
                                                     int32_t format, int32_t antiAliasing, int32_t isArray,
                                                     void** nativeTexture);
typedef int32_t (*GannetVrEyeTextureReleasedFunction)(int32_t entry, int32_t eye);
/* Fills a column-major 4x4 matrix; zero leaves the projection to the player. */
typedef int32_t (*GannetVrEyeProjectionFunction)(int32_t eye, float nearPlane, float farPlane, float* matrix);
typedef int32_t (*GannetVrQueryFunction)(void);
typedef void (*GannetVrActionFunction)(void);
/* Triangles in normalized coordinates: two floats a vertex, three indices a triangle. */
typedef void (*GannetVrHiddenAreaMeshFunction)(int32_t eye, const float** vertices, int32_t* vertexCount,
                                               const uint16_t** indices);
typedef void (*GannetVrEyeFunction)(int32_t eye);
typedef void (*GannetVrCameraOriginFunction)(int32_t cameraId, int32_t transformId, const float* position,
                                             const float* rotation);
typedef void (*GannetVrLayerFunction)(void* layer);
typedef void (*GannetVrPollInputFunction)(GannetVrControllerRecord* records, uint8_t* anyController, int32_t count);

struct GannetVrDeviceTable
{
    char modelName[GANNET_VR_NAME_SIZE];      /*   0 */
    float verticalFieldOfView;                /*  64 degrees */
    float aspect;                             /*  68 eye width over eye height */
    float eyeViewportOverride[4];             /*  72 x, y, width, height, normalized */
    float mirrorSourceRect[4];                /*  88 */
    float refreshRate;                        /* 104 */
    int32_t supportedEyeTextureLayouts;       /* 108 GANNET_VR_LAYOUT_* bits */
    int32_t eyeWidth;                         /* 112 0 or less: half the screen width */
    int32_t eyeHeight;                        /* 116 0 or less: the screen height */
    int32_t eyeTextureFormat;                 /* 120 render-texture format code */
    int32_t eyeTextureCount;                  /* 124 below 1: no eye textures */
    uint8_t renderThroughIntermediates;       /* 128 */
    uint8_t flag129;                          /* 129 */
    uint8_t flag130;                          /* 130 */
    uint8_t noWidthAlignment;                 /* 131 */
    int32_t mirrorMode;                       /* 132 0 none, 1 left, 2 right, 3 both */
    uint8_t runInBackground;                  /* 136 */
    uint8_t reserved137[3];                   /* 137 */
    int32_t targetHandling;                   /* 140 1 or 2 */
    int32_t gpuSynchronisation;               /* 144 */
    uint8_t flag148;                          /* 148 */
    uint8_t swapEyeOffsets;                   /* 149 */
    uint8_t hasTrackedNodes;                  /* 150 */
    uint8_t flag151;                          /* 151 */
    uint8_t flag152;                          /* 152 */
    uint8_t flag153;                          /* 153 */
    uint8_t useEyeViewportOverride;           /* 154 */
    uint8_t mirrorRectGiven;                  /* 155 */
    uint8_t pauseInsteadOfReleasing;          /* 156 */
    uint8_t reserved157[3];                   /* 157 */
    float float160;                           /* 160 */
    uint32_t reserved164;                     /* 164 */
    uint64_t value168;                        /* 168 */
    uint64_t value176;                        /* 176 */
    void* nativePointer;                      /* 184 */
    GannetVrEventFunction event;              /* 192 */
    GannetVrEventFunction renderEvent;        /* 200 */
    GannetVrTrackedNodeFunction trackedNode;  /* 208 */
    GannetVrInfoFunction info;                /* 216 */
    GannetVrEyeTextureCreatedFunction eyeTextureCreated;   /* 224 */
    GannetVrEyeTextureReleasedFunction eyeTextureReleased; /* 232 */
    GannetVrEyeProjectionFunction eyeProjection;           /* 240 */
    GannetVrQueryFunction pauseRequest;       /* 248 */
    GannetVrQueryFunction wantsQuit;          /* 256 */
    GannetVrActionFunction idleWait;          /* 264 */
    GannetVrHiddenAreaMeshFunction hiddenAreaMesh;         /* 272 */
    GannetVrEyeFunction eyeBegins;            /* 280 */
    GannetVrCameraOriginFunction cameraOriginChanged;      /* 288 */
    GannetVrActionFunction nodesReset;        /* 296 */
    GannetVrLayerFunction showLayer;          /* 304 */
    GannetVrActionFunction hideLayers;        /* 312 */
    GannetVrPollInputFunction pollInput;      /* 320 */
    GannetVrQueryFunction restartRequest;     /* 328 */
    void* reserved336;                        /* 336 */
};

/* Returns a pointer to two 32-bit words (low, high) or to 16 bytes, or null. */
typedef const void* (*GannetVrIdentifierFunction)(void);
typedef int32_t (*GannetVrInitializeFunction)(GannetVrDeviceTable* table);

typedef struct GannetVrDeviceDescriptor
{
    char name[GANNET_VR_NAME_SIZE];           /*   0 selection name, ASCII case ignored */
    char secondName[GANNET_VR_NAME_SIZE];     /*  64 */
    char libraryName[GANNET_VR_NAME_SIZE];    /* 128 */
    char fourthText[GANNET_VR_NAME_SIZE];     /* 192 */
    uint32_t reserved256;                     /* 256 */
    uint8_t flag260;                          /* 260 */
    uint8_t noBackBufferAntiAliasing;         /* 261 */
    uint8_t stereoByGraphicsDevice;           /* 262 */
    uint8_t reserved263;                      /* 263 */
    GannetVrInitializeFunction initialize;    /* 264 */
    GannetVrQueryFunction isPresent;          /* 272 */
    GannetVrIdentifierFunction preferredAdapter; /* 280 LUID: low word, high word */
    GannetVrIdentifierFunction audioOutputId; /* 288 16 bytes */
    GannetVrIdentifierFunction audioInputId;  /* 296 16 bytes */
    uint8_t reserved304[384];                 /* 304 */
} GannetVrDeviceDescriptor;

/* The interface registered under GANNET_VR_PLUGIN_INTERFACE_ID_*. */
typedef struct GannetVrPluginInterface
{
    void (*RegisterVrDevice)(GannetVrDeviceDescriptor descriptor);
    void (*InvalidateVrEyeTextures)(void);
} GannetVrPluginInterface;

#ifdef __cplusplus
}
#endif

#endif
