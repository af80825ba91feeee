// Catalog group 17: extension scripting.
#pragma once

#include "support/base/errorid.h"

// Script engine and limits.
namespace MsgScript {
inline constexpr ErrorId ScriptRuntimeError = {TARN_MSG(E_FATAL, 2, 0x21, 17, 1), "%lang% runtime error:  %error%."};
// The space before %suffix% is inside the brackets, so it belongs to the optional part of the
// sentence.
inline constexpr ErrorId ScriptLimit = {TARN_MSG(E_FATAL, 2, 0x21, 17, 2),
                                        "Script ran over %type% limit of %limit%[ %suffix%|]."};
inline constexpr ErrorId ScriptErrorAlreadySet = {TARN_MSG(E_FATAL, 0, 0x21, 17, 3),
                                                  "Error object passed to scripting already set with an error."};
// Has no placeholders, so nothing needs to be supplied with it. Its severity is fatal, so a
// script's exit call is reported as an error.
inline constexpr ErrorId ScriptOsExit = {TARN_MSG(E_FATAL, 0, 0, 17, 21), "The script called os.exit()."};
// Debug::SourceLines sets this when a traced source file cannot be read, and passes its whole
// explanation as %err%.
inline constexpr ErrorId ScriptError = {TARN_MSG(E_FATAL, 1, 0, 17, 24), "Script error:  %err%."};
// The catalog's id for internal failures of the scripting layer; its code
// carries subsystem 6.
inline constexpr ErrorId InternalError = {TARN_MSG(E_FATAL, 1, 0x21, 6, 0x387), "Internal error: %text%"};
}  // namespace MsgScript

// Client extensions.
namespace MsgScript {
// Name and revision are separate values, joined by the colon in the text.
inline constexpr ErrorId ExtensionCodingError = {TARN_MSG(E_FATAL, 3, 0x21, 17, 8),
                                                 "Extension '%name%:%rev%' has a coding error:  %err%"};
inline constexpr ErrorId ExtensionMessage = {TARN_MSG(E_INFO, 2, 0, 17, 10),
                                             "Client Extension message (%extName%): %message%"};
// Same wording as ExtensionMessage; only the severity and the number (11 against 10) tell the two
// apart.
inline constexpr ErrorId ExtensionErrorMessage = {TARN_MSG(E_FATAL, 2, 0, 17, 11),
                                                  "Client Extension message (%extName%): %message%"};
inline constexpr ErrorId ExtensionPrompt = {TARN_MSG(E_INFO, 2, 0, 17, 12),
                                            "Client Extension prompt (%extName%): %question%"};
// The callback comes before the extension name here, the reverse of ExtensionFailed, where the
// extension comes first. Check the order when supplying values.
inline constexpr ErrorId ExtensionRejected = {TARN_MSG(E_FATAL, 1, 0, 17, 13),
                                              "Command rejected in '%callback%' by client Extension (%extName%)."};
inline constexpr ErrorId ExtensionFailed = {TARN_MSG(E_FATAL, 2, 0, 17, 14),
                                            "Client Extension (%extName%) failed:  %error%"};
}  // namespace MsgScript

// Spec manager (Lua form conversion).
namespace MsgScript {
// This id and the next have the same severity and zeros in every other field, so code can tell
// them apart only by their text.
inline constexpr ErrorId SpecNoDefForFormat = {TARN_MSG(E_FAILED, 0, 0, 0, 0),
                                               "No specdef available. Cannot convert hash to a Tarnwick form"};
inline constexpr ErrorId SpecNoDefForParse = {TARN_MSG(E_FAILED, 0, 0, 0, 0),
                                              "No specdef available. Cannot convert Tarnwick form to a hash"};
}  // namespace MsgScript
