#pragma once

#include "bindings/ScriptBindingSupport.h"

struct CommandRecognizer;
class FreeSpeechRecognizer;

// Speech recognition to scripts: keyword and grammar recognizers of the
// shared phrase-recognition system, and free dictation. Managed objects keep
// the native recognizer pointer; the recognizer holds a weak handle of its
// managed owner. Creation errors raise the engine exception with the platform
// layer's text; wrong-state starts and stops only log.
extern const ScriptBindingTable kSpeechBindings;
void RegisterSpeechBindings();

uint8_t SpeechIsSupported();
int32_t SpeechGetSystemStatus();
void SpeechRestartSystem();
void SpeechShutdownSystem();
void SpeechCreateKeywordRecognizer(ScriptObject* owner, ScriptObject* keywords, int32_t confidence,
                                   CommandRecognizer** out);
void SpeechCreateGrammarRecognizer(ScriptObject* owner, ScriptObject* grammarPath, int32_t confidence,
                                   CommandRecognizer** out);
void SpeechStartRecognizer(CommandRecognizer* recognizer);
void SpeechStopRecognizer(CommandRecognizer* recognizer);
uint8_t SpeechIsRecognizerRunning(CommandRecognizer* recognizer);
void SpeechDestroyRecognizer(CommandRecognizer* recognizer);
void SpeechReleaseRecognizerOwner(CommandRecognizer* recognizer);

void SpeechCreateDictation(ScriptObject* owner, int32_t confidence, int32_t scenario, int32_t reserved,
                           FreeSpeechRecognizer** out);
// Registers the dictation with the phrase system and applies its stored time-outs.
void SpeechPrepareDictation(FreeSpeechRecognizer* dictation);
void SpeechStartDictation(FreeSpeechRecognizer* dictation);
void SpeechStopDictation(FreeSpeechRecognizer* dictation);
void SpeechDestroyDictation(FreeSpeechRecognizer* dictation);
void SpeechReleaseDictationOwner(FreeSpeechRecognizer* dictation);
int32_t SpeechGetDictationStatus(FreeSpeechRecognizer* dictation);
float SpeechGetInitialSilenceTimeout(FreeSpeechRecognizer* dictation);
void SpeechSetInitialSilenceTimeout(FreeSpeechRecognizer* dictation, float seconds);
float SpeechGetAutomaticSilenceTimeout(FreeSpeechRecognizer* dictation);
void SpeechSetAutomaticSilenceTimeout(FreeSpeechRecognizer* dictation, float seconds);
