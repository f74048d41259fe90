/*
 * Turns a result code into a fixed English sentence for logs and messages. The code itself is the
 * index into a constant table, and a range check in front of the lookup sends everything outside
 * the table to one general text. No engine object, lock or changing state is involved, so the
 * lookup works from any thread, before the engine is initialised and after it has been shut down.
 */
#include "platform/audio/AudioEngine.h"

namespace
{
// The position of a text is its code, so entries must stay in the numeric order of the result
// codes, and a new code needs its text at the matching place. The numbers at the line ends are
// only comments that the compiler does not check. Too many texts fail to compile, but too few
// compile and leave null pointers at the end. A forgotten comma is just as quiet: the two
// neighbouring literals join into one, every later text moves down by one code, and the last entry
// becomes null.
const char* const kResultTexts[kAudioLastResultCode + 1] = {
    "No error.",                                                                  // 0
    "A lock was asked for twice without an unlock in between.",                   // 1
    "The operation cannot be done on this object.",                               // 2
    "No compact-disc audio driver is present.",                                   // 3
    "The compact-disc audio driver could not start.",                             // 4
    "The compact-disc device is not valid.",                                      // 5
    "The compact disc holds no audio tracks.",                                    // 6
    "No compact-disc device was found.",                                          // 7
    "There is no disc in the drive.",                                             // 8
    "Reading the compact disc failed.",                                           // 9
    "Every voice is taken by a sound of higher priority.",                        // 10
    "The channel's voice was taken by another sound.",                            // 11
    "A system component of the audio back end failed.",                           // 12
    "The sound card's transfer buffer could not be set up.",                      // 13
    "Two DSP units could not be connected.",                                      // 14
    "The DSP unit does not accept this sample format.",                           // 15
    "The DSP unit or connection was not found.",                                  // 16
    "The DSP unit is running and cannot be changed now.",                         // 17
    "The DSP unit has too many inputs or outputs.",                               // 18
    "The file could not be read or is damaged.",                                  // 19
    "Seeking in the file failed.",                                                // 20
    "The medium was removed while the file was read.",                            // 21
    "The end of the file was reached before the read was complete.",              // 22
    "The file was not found.",                                                    // 23
    "The file is not wanted by this decoder.",                                    // 24
    "The data is not in a format that this engine reads, or not of the given type.", // 25
    "A network transfer failed.",                                                 // 26
    "The network server refused access.",                                         // 27
    "The network proxy asked for authentication.",                                // 28
    "The network server reported an error.",                                      // 29
    "The network transfer timed out.",                                            // 30
    "The audio system could not be initialised.",                                 // 31
    "The audio system is already initialised; this setting must come before.",   // 32
    "An internal error happened, or a file operation got no file.",               // 33
    "The address is not valid.",                                                  // 34
    "The value is not a finite number and was ignored.",                          // 35
    "The handle is not valid, or its object was released or ended.",             // 36
    "A parameter is out of range or not valid.",                                  // 37
    "The position is outside the sound.",                                         // 38
    "The speaker mode does not allow this operation.",                            // 39
    "The syncpoint is not valid.",                                                // 40
    "The sound has no such sub-sound.",                                           // 41
    "The voice is not available in this mode.",                                   // 42
    "Memory could not be allocated.",                                             // 43
    "The operation needs memory the platform cannot give.",                       // 44
    "The record did not fit in its buffer.",                                      // 45
    "A 3D operation was asked of a 2D sound.",                                    // 46
    "The operation needs the software mixer.",                                    // 47
    "The network connection could not be made.",                                  // 48
    "The network socket failed.",                                                 // 49
    "The network address was not found.",                                         // 50
    "The network would block; try again.",                                        // 51
    "The sound has no hardware channels left.",                                   // 52
    "The channel is not ready for this operation.",                               // 53
    "The sound or stream is still loading.",                                      // 54
    "The output could not allocate its buffers.",                                 // 55
    "The output could not create its buffer.",                                    // 56
    "The output driver failed.",                                                  // 57
    "The output does not support this format.",                                   // 58
    "The output device refused to start.",                                        // 59
    "The earlier output driver was restored.",                                    // 60
    "The output has no software mixer.",                                          // 61
    "The plug-in was not found.",                                                 // 62
    "The plug-in's version is not supported.",                                    // 63
    "The plug-in lacks a resource it needs.",                                     // 64
    "The plug-in failed.",                                                        // 65
    "The recording device failed.",                                               // 66
    "The reverb instance is not valid.",                                          // 67
    "The sub-sound is already in use.",                                           // 68
    "The sub-sound cannot be placed here.",                                       // 69
    "The subsound was not found.",                                                // 70
    "The sound was asked for a sub-sound it does not have.",                      // 71
    "The tag was not found.",                                                     // 72
    "Too many channels were asked for.",                                          // 73
    "The operation is not implemented.",                                          // 74
    "The engine was not initialised.",                                            // 75
    "The data format is not supported.",                                          // 76
    "The library versions do not match.",                                         // 77
    "The event could not be processed.",                                          // 78
    "The output configuration failed.",                                           // 79
    "An effect's own callback reported a failure.",                               // 80
    "The event is still loading.",                                                // 81
    "The event reached its instance limit.",                                      // 82
    "The event was not found.",                                                   // 83
    "The operation is not supported.",                                            // 84
    "The object is not initialised.",                                             // 85
    "The music data is damaged.",                                                 // 86
    "The music data has no callback.",                                            // 87
    "The music entity was not found.",                                            // 88
    "The music instance was not found.",                                          // 89
    "The music system is not initialised.",                                       // 90
    "The file has no callback for this operation.",                               // 91
    "The streaming file ran out of data.",                                        // 92
    "The stream is starving: its data did not arrive in time.",                   // 93
    "The record of the channel group is not valid.",                              // 94
    "The operation was interrupted.",                                             // 95
};
}

// The answer points to a string literal, which lives as long as the program: the caller may keep
// the pointer but must not free it or write through it. Nothing is allocated or formatted, so the
// function can also report a failed allocation. The text depends on the code alone and does not
// say which sound, file or device was concerned; a caller who wants that in a message has to add
// it.
const char* AudioResultText(AudioResult result)
{
    // Both ends need the check, since a negative code would read before the table and a large one
    // past it. The upper test is "greater than" because the last code has an entry of its own: the
    // array holds one element more than the value of that code. So -1 gets the general text, while
    // 0 and kAudioLastResultCode itself still reach the table. A caller can therefore pass on a
    // number it did not check.
    if (result < 0 || result > kAudioLastResultCode)
        return "Unknown audio engine result.";
    // The code is used as the index unchanged, with no offset: 0 gives "No error." and 23 gives
    // "The file was not found." Success thus has a text too, and callers need no special case for
    // it.
    return kResultTexts[result];
}
