#pragma once

class LightingUpdateManager;
struct CubeMapCore;

// With "-log-lighting-instances" on the command line, the lighting manager
// logs one line for an instance as it takes the instance out of the runtime
// (with its system, when the scene's data goes): its id, the instance
// cube-map solves of the run so far, the runtime's update steps and how many
// of its faces' texels hold light ("Lighting instance <id>: 4 cube-map
// solves in 60 steps, 96 of 96 texels lit"). Nothing without the option.
constexpr const char* kOptionLogLightingInstances = "log-lighting-instances";

void LogLightingInstanceIfAsked(LightingUpdateManager& updater, const CubeMapCore& instance);
