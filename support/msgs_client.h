// Catalog group 8: client core.
#pragma once

#include "support/errorid.h"

// Chunk maps.
namespace MsgClient {
// The second number is the count of %name% parameters in the text, three here, and has to change
// with the text. The last two are the catalog group and the number within it.
inline constexpr ErrorId ChunkMapFormat = {TARN_MSG(E_FATAL, 3, 0, 8, 750),
                                           "Chunk map format error: '%source%', '%file%', '%error%'"};
}  // namespace MsgClient

// Client connection, callbacks and the trust command.
namespace MsgClient {
inline constexpr ErrorId FatalClientError = {TARN_MSG(E_FATAL, 0, 0x23, 8, 1), "Fatal client error; disconnecting!"};
// Group 17, not 8, so its number 9 does not clash with that of NoMergeProgram.
inline constexpr ErrorId ProgrammingError = {TARN_MSG(E_FATAL, 1, 0x21, 17, 9), "Programming error:  %err%"};
inline constexpr ErrorId UnknownCharset = {TARN_MSG(E_FATAL, 1, 1, 8, 2), "Unknown TARNCHARSET %charset%."};
// $TARNPORT is plain text; only names between percent signs are parameters, hence a count of 0.
inline constexpr ErrorId ConnectFailed = {TARN_MSG(E_FAILED, 0, 38, 8, 3), "Connect to server failed; check $TARNPORT."};
inline constexpr ErrorId EofReadingTerminal = {TARN_MSG(E_FAILED, 0, 0, 8, 4), "EOF reading terminal."};
inline constexpr ErrorId CantEditType = {TARN_MSG(E_FAILED, 1, 0, 8, 5), "%type% - can't edit this type of file!"};
inline constexpr ErrorId NavigateToUrl = {TARN_MSG(E_INFO, 1, 0, 8, 6), "Navigate to URL: %url%"};
// The rejected URL is no parameter, so the user sees only the rule about the protocol.
inline constexpr ErrorId UrlProtocol = {TARN_MSG(E_FAILED, 0, 0, 8, 7),
                                        "Can't navigate to URL: protocol must either be http or https!"};
inline constexpr ErrorId EditFileKept = {TARN_MSG(E_FAILED, 1, 0, 8, 8), "Edited File %file% kept due to errors."};
inline constexpr ErrorId NoMergeProgram = {TARN_MSG(E_FAILED, 0, 0, 8, 9),
                                           "No merge program specified with $TARNMERGE or $MERGE."};
inline constexpr ErrorId HitReturn = {TARN_MSG(E_INFO, 0, 0, 8, 10), "Hit return to continue..."};
// The server's form messages that decide the fate of an edited spec file.
inline constexpr ErrorId SpecNotCorrected = {TARN_MSG(E_INFO, 0, 0, 6, 229), "Specification not corrected -- giving up."};
// Keeps group 6 like the message before it; renumbering either into group 8 would break a match
// with the server's id.
inline constexpr ErrorId SpecError = {TARN_MSG(E_FAILED, 1, 0, 6, 230), "Error in %domain% specification."};

// The trust command.
inline constexpr ErrorId TrustUsage = {
    TARN_MSG(E_FAILED, 0, 1, 8, 20),
    "tarn [ -p port ] trust [ -y -n -d -l -f -r -i <fingerprint> ]\n"
    "\tOnly one of -y -n -d -l -i is allowed.\n"
    "\tUse tarn trust -h for detailed help.\n"};
// The synopsis repeats the flags of TrustUsage, so a new flag belongs in both texts, as well as in
// the descriptions further down this one.
inline constexpr ErrorId TrustHelp = {
    TARN_MSG(E_INFO, 0, 0, 8, 21),
    "\n\ttrust -- Establish trust of an SSL connection\n\n"
    "\ttarn trust [ -y -n -d -f -l -r -i <fingerprint> ]\n\n"
    "\tEstablish trust of an SSL connection.  This command will prompt\n"
    "\tto accept the fingerprint of the server's key.\n\n"
    "\tThe -y (--yes) flag accepts the prompt without asking.\n"
    "\tThe -n (--no) flag refuses the prompt without asking.\n"
    "\tThe -d (--delete) flag removes the stored fingerprint.\n"
    "\tThe -f (--force) flag allows replacing a fingerprint that does not match.\n"
    "\tThe -l (--status) flag lists the stored fingerprints.\n"
    "\tThe -r (--replacement) flag works on the replacement key instead of\n"
    "\tthe accepted key.\n"
    "\tThe -i (--value) flag installs the given fingerprint, which must be\n"
    "\tcolon-separated pairs of hexadecimal digits.\n"};
// Informational, since a connection without SSL leaves nothing to trust; the bad fingerprint below
// is a failure.
inline constexpr ErrorId TrustOnlySsl = {TARN_MSG(E_INFO, 0, 0, 8, 22), "Only SSL connections require trust"};
inline constexpr ErrorId TrustSelfSignedByName = {TARN_MSG(E_FATAL, 0, 0, 8, 23),
                                                  "Cannot trust self-signed certificate by hostname!"};
// States the same format that TrustHelp gives for -i; a change to what is accepted has to reach
// both.
inline constexpr ErrorId TrustBadFingerprint = {
    TARN_MSG(E_FAILED, 1, 1, 8, 24),
    "Fingerprint '%fingerprint%' is not colon-separated pairs of hexadecimal digits."};
}  // namespace MsgClient

// Client extensions, before the script engine supplies their loader.
namespace MsgClient {
inline constexpr ErrorId ExtensionsUnavailable = {
    TARN_MSG(E_FAILED, 1, 0x21, 8, 30), "Client extension '%path%' cannot be loaded: this client has no script engine."};
}  // namespace MsgClient

// Workspace deletes, moves, permissions and conversions; the alternate-sync agent.
namespace MsgClient {
// %action% goes in as a bare verb: "delete" and "a.c" give "Can't delete modified file a.c".
inline constexpr ErrorId CantActOnModifiedFile = {TARN_MSG(E_FAILED, 2, 0, 8, 400),
                                                  "Can't %action% modified file %file%"};
inline constexpr ErrorId CantClobberWritable = {TARN_MSG(E_FAILED, 1, 0, 8, 401), "Can't clobber writable file %file%"};
inline constexpr ErrorId DirectoryNotEmpty = {TARN_MSG(E_FAILED, 1, 0, 8, 402), "Directory %directory% is not empty."};
// About the source of a move, while MoveTargetExists is about its target; both texts name just
// %file%, so the caller must pass the path at fault.
inline constexpr ErrorId MoveSourceMissing = {TARN_MSG(E_FAILED, 1, 0, 8, 403), "%file% - file does not exist."};
inline constexpr ErrorId MoveTargetExists = {TARN_MSG(E_FAILED, 1, 0, 8, 404), "%file% - can't overwrite existing file."};
inline constexpr ErrorId ConvertOpenFailed = {TARN_MSG(E_FAILED, 0, 0, 8, 405), "Error opening file."};
// A warning with three parameters. Their order matters to the reader: %charset1% is the set
// converted from, %charset2% the one converted to.
inline constexpr ErrorId ConvertFailed = {
    TARN_MSG(E_WARN, 3, 0, 8, 406),
    "Translation of %path% from %charset1% to %charset2% failed -- correct before proceeding."};
inline constexpr ErrorId UnlinkLeftFile = {TARN_MSG(E_FAILED, 1, 0, 8, 407), "%file% - could not be removed."};

inline constexpr ErrorId AltSyncStartFailed = {TARN_MSG(E_FAILED, 0, 0, 8, 420),
                                               "AltSync Error: Failed to start AltSync agent."};
// This and the next two cover successive stages of reading a reply: not JSON, JSON without
// 'result', and a 'result' with a bad value. They show the reply as %blob%.
inline constexpr ErrorId AltSyncInvalidJson = {TARN_MSG(E_FAILED, 1, 0, 8, 421),
                                               "AltSync Error: Invalid JSON response: %blob%"};
inline constexpr ErrorId AltSyncMissingResult = {TARN_MSG(E_FAILED, 1, 0, 8, 422),
                                                 "AltSync Error: JSON response missing 'result' key: %blob%"};
inline constexpr ErrorId AltSyncInvalidResult = {
    TARN_MSG(E_FAILED, 1, 0, 8, 423), "AltSync Error: JSON response contains invalid 'result' value: %blob%"};
// The error's own words fill %err%; the text adds just the prefix.
inline constexpr ErrorId AltSyncAgentError = {TARN_MSG(E_FAILED, 1, 0, 8, 424), "AltSync Error: %err%"};
// Separate from AltSyncInvalidJson because there is no reply to show, hence no parameter.
inline constexpr ErrorId AltSyncNoReply = {TARN_MSG(E_FAILED, 0, 0, 8, 425),
                                           "AltSync Error: AltSync agent ended without a reply."};
// %max% is a bare number, since the text supplies the unit: 4096 gives "longer than 4096 bytes".
inline constexpr ErrorId AltSyncReplyTooLong = {TARN_MSG(E_FAILED, 1, 0, 8, 426),
                                                "AltSync Error: AltSync agent reply longer than %max% bytes."};
}  // namespace MsgClient
