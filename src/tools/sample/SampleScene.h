#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// The sample's scene, second in the build list: a camera, a directional light
// with shadows, a ground plane and a grid of turning cubes, with a textured
// lit material whose shader holds GLSL programs for the OpenGL back end, and
// a cube whose material's texture is generated at load.
// Every object lies in the scene's one file.

// What the scene file is made of; the variants spoil one piece for the
// bad-data runs.
enum class SampleSceneVariant
{
    Complete,
    // The shader has no programs for the device: its passes cannot draw.
    ShaderWithoutPrograms,
    // The shader is not in the file: the materials' reference points at nothing.
    AbsentShader,
    // The texture's stored pixels are shorter than its size says.
    UndecodableTexture,
    // The cubes' script throws from its first frame on.
    ThrowingScript,
};

// The light probes' stored light unless the options say otherwise: a cool
// sky's, so that the probe-lit cube's faces away from the sun look bluer than
// the other cubes'.
constexpr float kSampleProbeColor[3] = {0.16f, 0.22f, 0.40f};
// The probe-lit cube, floating behind the ground's far right corner among
// the light probes (their positions are the scene lighting's), in a near-white
// material that shows the probes' colour.
constexpr const char* kSampleProbeLitCubeName = "ProbeLit";
constexpr float kSampleProbeLitCubeColor[3] = {0.9f, 0.9f, 0.9f};

struct SampleSceneOptions
{
    // Cubes in a square grid (rounded up to the next square).
    int cubeCount = 9;
    // With the script that turns the cubes, takes the screenshots and ends the run.
    bool withScript = true;
    SampleSceneVariant variant = SampleSceneVariant::Complete;
    // With the looping particle system in front of the camera.
    bool withParticles = true;
    // With the older-style particle burst that falls onto its floor box.
    bool withLegacyParticles = true;
    // With the walled navigation floor, its three agents, an obstacle and a
    // link, and the script that sends the agents through the doorway.
    bool withNavigation = true;
    // With the skinned column that a clip bends, its time set by its script each frame.
    bool withSkinnedColumn = true;
    // With the screen text "Label" (its label and the frame number, written
    // by its script each frame), the camera's screen element layer that draws
    // it, and the script's immediate-mode GUI label; and the overlay canvas
    // "Canvas" with an image and a text element, filled by its script.
    bool withText = true;
    // The terrain scene second in the build list (file "level1"), so that the
    // first scene's script opens it instead of this one, which comes third.
    bool terrainSecond = false;
    // The light the scene's light probes store (linear RGB, the constant term
    // of each probe's harmonics), which lights the probe-lit cube.
    float probeColor[3] = {kSampleProbeColor[0], kSampleProbeColor[1], kSampleProbeColor[2]};
    // The ground material's colour (its checker texture times it).
    float groundTint[3] = {0.75f, 0.80f, 0.75f};
};

// The scene's name in the build list and the script classes of the sample.
constexpr const char* kSampleSecondSceneName = "Cubes";
constexpr const char* kSampleOpenSceneClassName = "OpenSampleScene";
constexpr const char* kSampleTurnCubesClassName = "TurnCubes";
constexpr const char* kSampleThrowingClassName = "ThrowFromTick";
constexpr const char* kSampleWalkAgentsClassName = "WalkAgents";
constexpr const char* kSampleDriveParticlesClassName = "DriveParticles";
constexpr const char* kSampleDriveAnimatorClassName = "DriveAnimator";
constexpr const char* kSampleBendColumnClassName = "BendColumn";
constexpr const char* kSampleShowFrameClassName = "ShowFrame";
constexpr const char* kSampleFillCanvasClassName = "FillCanvas";
// The camera's clear colour, in the gamma space the project draws in.
constexpr float kSampleClearColor[3] = {0.19f, 0.30f, 0.47f};
// The frames of the sample's screenshots and its last frame.
constexpr int kSampleScreenshotFrames[2] = {30, 31};
constexpr int kSampleEndFrame = 60;
// How much of its realtime lightmap the ground's material adds to its light.
constexpr float kSampleGroundLightmapWeight = 0.25f;
// The looping particle system: where it emits (four units in front of the
// camera, towards the picture's upper left), how large its particles are, and
// its start colour gradient's two ends over the cycle.
constexpr float kSampleParticlePosition[3] = {-1.55f, 5.40f, -5.21f};
constexpr float kSampleParticleSize = 0.5f;
constexpr float kSampleParticleColors[2][3] = {{1.0f, 0.2f, 0.8f}, {1.0f, 0.25f, 0.75f}};
// Where the emitter is in the screenshots.
constexpr int kSampleParticlePixel[2] = {60, 60};
// The side of the particles' soft disc texture.
constexpr int kSampleSoftDiscSize = 32;
// The animated cube: "Animated/Arm/Cube" is stored at the origin (inside the
// middle cube); its Animator's first state holds "Arm" at the first position
// and "Arm/Cube" at the second, which puts the cube on the front right corner
// of the ground; the cube's centre projects to the pixel (the camera at
// (0, 7, -9) turned down 36 degrees, 50 degrees of view, 320 x 240).
constexpr float kSampleAnimatedArmPosition[3] = {3.3f, 0.0f, -3.3f};
constexpr float kSampleAnimatedCubePosition[3] = {0.0f, 0.5f, 0.0f};
constexpr int kSampleAnimatedCubePixel[2] = {261, 178};
// The clip player's cube: "Level/level1" carries the cube and a clip player
// that plays its one legacy clip by default, in a loop: level1's local
// position moves on a straight line from the start to the end and its local
// rotation turns about y by half a turn over the clip's length. The cube is
// stored at the clip's first values, on the left of the picture.
constexpr const char* kSampleClipRootName = "Level";
constexpr const char* kSampleClipPlayerEntityName = "level1";
constexpr const char* kSampleClipName = "Level1Loop";
constexpr float kSampleClipLength = 2.0f;
constexpr float kSampleClipStart[3] = {-5.0f, 0.5f, 0.0f};
constexpr float kSampleClipEnd[3] = {-5.0f, 0.5f, 2.0f};
// The skinned column behind the ground, left of the middle: a box of
// kSampleColumnBones units high, one bone a unit, standing on the entity
// "Column". Its clip "Bend" turns the second and third bones about z, by
// kSampleColumnBendDegrees one way at a quarter of the clip and the other way
// at three quarters, straight at the start, the middle and the end; the
// column's script stops the clip's own clock and sets its time to the frame
// number times kSampleColumnSecondsPerFrame, so that the screenshot frames
// (30 and 31) show it straight and bent. The column spans these pixels.
constexpr const char* kSampleColumnName = "Column";
constexpr const char* kSampleColumnClipName = "Bend";
constexpr float kSampleColumnPosition[3] = {-2.5f, 0.0f, 6.0f};
constexpr int kSampleColumnBones = 3;
constexpr float kSampleColumnBendDegrees = 40.0f;
constexpr float kSampleColumnClipLength = 2.0f;
constexpr float kSampleColumnSecondsPerFrame = 0.5f;
constexpr int kSampleColumnPixels[4] = {85, 10, 160, 80};
// The screen text in the picture's upper right: its entity stands at this
// viewport position (the text's upper left corner), its text reads "Frame N"
// at frame N in this colour; its glyphs lie in these pixels (left, top, right,
// bottom) of the 320 x 240 screenshots. The GUI label "Gannet GUI" that the
// same script draws with the skin's label style lies in the lower left ones.
constexpr const char* kSampleLabelName = "Label";
constexpr float kSampleLabelPosition[2] = {0.72f, 0.96f};
constexpr uint8_t kSampleLabelColor[3] = {255, 230, 40};
constexpr int kSampleLabelPixels[4] = {228, 8, 316, 30};
constexpr int kSampleGuiLabelPixels[4] = {8, 208, 148, 232};
// The overlay canvas's two elements, anchored to the lower right corner of the
// screen: the image, a square of this colour (drawn with the particles'
// vertex-colour material), and left of it the text "Canvas" in the font's
// material, white; each element's pivot is its lower right corner, placed
// this many pixels from the screen's lower right corner, and the rectangles
// are this large. In the 320 x 240 screenshots they cover these pixels.
constexpr const char* kSampleCanvasName = "Canvas";
constexpr uint8_t kSampleCanvasImageColor[3] = {40, 210, 220};
constexpr float kSampleCanvasImageOffset[2] = {-8.0f, 8.0f};
constexpr float kSampleCanvasImageSize[2] = {24.0f, 24.0f};
constexpr float kSampleCanvasTextOffset[2] = {-40.0f, 8.0f};
constexpr float kSampleCanvasTextSize[2] = {90.0f, 24.0f};
constexpr int kSampleCanvasImagePixels[4] = {288, 208, 312, 232};
constexpr int kSampleCanvasTextPixels[4] = {190, 208, 280, 232};
// The generated cube on the right of the ground: its material's one output
// is made at load by our generator from the package "SamplePackage" (the
// gradient-and-noise graph, 64 x 64, its blend input at 0 so the output is the
// plain gradient), from kSampleGeneratedColors[0] at the texture's left edge to
// kSampleGeneratedColors[1] at its right, on every face.
constexpr const char* kSampleGeneratedCubeName = "Generated";
constexpr const char* kSampleGeneratedMaterialName = "GeneratedMaterial";
constexpr const char* kSamplePackageName = "SamplePackage";
constexpr int kSampleGeneratedSize = 64;
constexpr float kSampleGeneratedPosition[3] = {5.2f, 0.5f, 1.0f};
constexpr float kSampleGeneratedColors[2][3] = {{1.0f, 0.25f, 0.0f}, {0.0f, 0.5f, 1.0f}};
// The trigger that leads from the first state to the second, armed by the
// animated cube's script after the screenshots.
constexpr const char* kSampleAnimatorTrigger = "Jump";
// The speaker beside the camera (this far to its right) and the tone it
// loops: a sine of 375 Hz, 16-bit mono, a whole number of periods long.
constexpr float kSampleSpeakerOffset = 4.0f;
constexpr const char* kSampleToneFileName = "tone.wav";
constexpr int kSampleToneRate = 48000;
constexpr int kSampleTonePeriod = 128;
constexpr int kSampleToneFrames = 96 * kSampleTonePeriod;
constexpr int kSampleToneAmplitude = 12000;
inline int16_t SampleToneValue(int frame)
{
    return int16_t(std::lround(kSampleToneAmplitude * std::sin(2.0 * 3.14159265358979323846 *
                                                                double(frame % kSampleTonePeriod) / kSampleTonePeriod)));
}

// The navigation floor: four tiles of 20 × 20 units from the origin, flat at
// height 0, cut by a wall along z = 11..12 from x = 0 to the floor's far edge
// with a doorway at x = 1..6. The wall's two pieces either side of the doorway
// are drawn as boxes kSampleNavigationWallHeight high, and each agent carries
// a box body of kSampleAgentBodySize standing on the floor. The three agents
// start south of the wall, behind the cubes' ground, and are sent to goals
// north of it, all in the camera's view; an agent has arrived when it stands
// within its stopping distance of its goal.
constexpr float kSampleNavigationTileSize = 20.0f;
constexpr int kSampleNavigationTileCells = 20;
constexpr float kSampleNavigationWallZ[2] = {11.0f, 12.0f};
constexpr float kSampleNavigationDoorX[2] = {1.0f, 6.0f};
constexpr float kSampleNavigationWallHeight = 1.5f;
constexpr float kSampleNavigationWallColor[3] = {0.72f, 0.72f, 0.76f};
constexpr float kSampleAgentStarts[3][3] = {{1.5f, 0.0f, 5.0f}, {3.5f, 0.0f, 4.5f}, {5.5f, 0.0f, 5.0f}};
constexpr float kSampleAgentGoals[3][3] = {{2.0f, 0.0f, 15.0f}, {3.5f, 0.0f, 15.5f}, {5.0f, 0.0f, 15.0f}};
constexpr float kSampleAgentBodySize[3] = {0.7f, 1.2f, 0.7f};
constexpr float kSampleAgentColor[3] = {0.90f, 0.20f, 0.25f};
constexpr float kSampleAgentSpeed = 8.0f;
constexpr float kSampleAgentAcceleration = 24.0f;
constexpr float kSampleAgentStoppingDistance = 0.5f;

// Writes the scene file at path; the object system must be up with every
// class registered. False with the reason in error.
bool WriteSampleScene(const std::string& path, const SampleSceneOptions& options, std::string& error);

class ClipAsset;
// Fills the clip player cube's legacy clip: a position and a rotation curve
// on the player's own transform (path ""), looping.
void FillSampleLevel1Clip(ClipAsset& clip);
// Fills the column's legacy clip: rotation curves on its upper bones.
void FillSampleColumnClip(ClipAsset& clip);

// The bytes of the lit shader the scene's materials use ("Sample/LitTextured",
// with its programs). False with the reason in error.
bool WriteSampleLitShaderBytes(std::vector<uint8_t>& bytes, std::string& error);
