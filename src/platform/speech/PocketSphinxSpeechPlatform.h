#pragma once

#include "platform/speech/PlatformRuntime.h"

// The speech runtime of this system: the offline recogniser PocketSphinx with
// its US English models, heard through the microphone. Each platform speech
// recognizer runs one decoder on a thread of its own and turns its constraints
// into one search:
// - list constraints (keyword recognizers) into keyword spotting of all their
//   phrases; a result's constraint is the one whose phrase was spotted;
// - grammar-file constraints into a grammar (JSGF files as they are, the XML
//   grammar files translated with the rules of the files they refer to), list
//   phrases joining as alternatives; a result belongs to the list that has its
//   text, else to the first XML grammar that says it (with the meanings of its
//   tags on the way), else to the first grammar; the decoder's next best
//   phrases become its alternates, each belonging where its words do;
// - a topic constraint (dictation) into the language model, with hypotheses
//   while the user speaks and a result at each pause.
// Confidence numbers come from the probability the decoder gives a result: a
// spotted keyword's detection probability, a language-model or grammar
// result's posterior probability of its words. At least 0.8 is high (0), 0.5
// medium (1), 0.2 low (2), below that rejected (3).
// Time-outs run in heard time and end only dictation sessions (status 7,
// time-out exceeded): the initial silence from the session's start to the
// first speech, and the end silence from the last speech. Keyword and grammar
// sessions listen until they are stopped. Without a microphone a session ends
// at once with status 10 (microphone unavailable).
class PocketSphinxSpeechPlatform : public SpeechPlatform
{
public:
    // False, saying once in the log why, when the models are missing; says
    // once too when there is no microphone.
    bool LoadCoreLibrary(WinRtEntryPoints& entries) override;
    bool LoadSecondLibrary(WinRtEntryPoints&) override { return true; }
    bool LoadStringLibrary(WinRtEntryPoints& entries) override;
};

// The one the program installs at start-up, before the runtime is looked for.
SpeechPlatform* GetSystemSpeechPlatform();

// Recognizers activated from now on hear this recording (16 kHz mono 16-bit
// PCM WAV, then silence) instead of the microphone; null for the microphone.
void SetSpeechAudioRecording(const char* path);

// The folder of the acoustic model, the dictionary and the language model.
void SetSpeechModelFolder(const char* folder);
