// Catalog group 8: client core.
#pragma once

#include "support/base/errorid.h"

// Chunk maps.
namespace MsgClient {
// The second macro argument matches the number of distinct %names% in the text: here 3, for
// source, file and error. A placeholder added to or dropped from the wording needs that number
// changed with it.
inline constexpr ErrorId ChunkMapFormat = {TARN_MSG(E_FATAL, 3, 0, 8, 750),
                                           "Chunk map format error: '%source%', '%file%', '%error%'"};
}  // namespace MsgClient

// Client connection, callbacks and the trust command.
namespace MsgClient {
inline constexpr ErrorId FatalClientError = {TARN_MSG(E_FATAL, 0, 0x23, 8, 1), "Fatal client error; disconnecting!"};
// This one carries 17 and 9 instead of catalog group 8, so a search or filter by group 8 does not
// find it.
inline constexpr ErrorId ProgrammingError = {TARN_MSG(E_FATAL, 1, 0x21, 17, 9), "Programming error:  %err%"};
inline constexpr ErrorId UnknownCharset = {TARN_MSG(E_FATAL, 1, 1, 8, 2), "Unknown TARNCHARSET %charset%."};
inline constexpr ErrorId ConnectFailed = {TARN_MSG(E_FAILED, 0, 38, 8, 3), "Connect to server failed; check $TARNPORT."};
inline constexpr ErrorId EofReadingTerminal = {TARN_MSG(E_FAILED, 0, 0, 8, 4), "EOF reading terminal."};
inline constexpr ErrorId CantEditType = {TARN_MSG(E_FAILED, 1, 0, 8, 5), "%type% - can't edit this type of file!"};
inline constexpr ErrorId NavigateToUrl = {TARN_MSG(E_INFO, 1, 0, 8, 6), "Navigate to URL: %url%"};
// The text has no placeholder, so the refused URL itself does not appear; a caller that wants it
// seen must report it separately.
inline constexpr ErrorId UrlProtocol = {TARN_MSG(E_FAILED, 0, 0, 8, 7),
                                        "Can't navigate to URL: protocol must either be http or https!"};
inline constexpr ErrorId EditFileKept = {TARN_MSG(E_FAILED, 1, 0, 8, 8), "Edited File %file% kept due to errors."};
inline constexpr ErrorId NoMergeProgram = {TARN_MSG(E_FAILED, 0, 0, 8, 9),
                                           "No merge program specified with $TARNMERGE or $MERGE."};
// By this wording flags such as 'u3' pass, while a blank, a quote or a dash inside them is
// refused. Group and code are both 0, as in ExtensionRelativeIgnored and the Path messages below,
// so those two numbers cannot tell these messages apart.
inline constexpr ErrorId DiffFlagsRefused = {
    TARN_MSG(E_FAILED, 1, 0, 0, 0), "Not run: the diff flags '%flags%' hold characters other than letters and digits."};
inline constexpr ErrorId HitReturn = {TARN_MSG(E_INFO, 0, 0, 8, 10), "Hit return to continue..."};
inline constexpr ErrorId CommandInterrupted = {TARN_MSG(E_FAILED, 0, 0, 8, 11), "Command interrupted."};
// Describes the fallback in ReceiveLane::Queue: when the thread start throws std::system_error,
// the lane sets inLine and does the work inside Queue, so receiving goes on, only without a second
// thread. The flag is not reset, so one lane meets this case at most once.
inline constexpr ErrorId NoThread = {TARN_MSG(E_FAILED, 1, 0, 8, 12), "Cannot start a thread: %reason%; writing in line."};
// The server's form messages that decide the fate of an edited form file.
inline constexpr ErrorId FormNotCorrected = {TARN_MSG(E_INFO, 0, 0, 6, 229), "Specification not corrected -- giving up."};
// Group 6 with 229 and 230 are the server's numbers, not this catalog's own. They must stay equal
// to what the server sends, or a comparison by number no longer recognises the message and the
// edited file's fate is decided wrongly.
inline constexpr ErrorId FormError = {TARN_MSG(E_FAILED, 1, 0, 6, 230), "Error in %domain% specification."};

// The trust command.
inline constexpr ErrorId TrustUsage = {
    TARN_MSG(E_FAILED, 0, 1, 8, 20),
    "tarn [ -p port ] trust [ -y -n -d -l -f -r -i <fingerprint> ]\n"
    "\tOnly one of -y -n -d -l -i is allowed.\n"
    "\tUse tarn trust -h for detailed help.\n"};
// Help that was asked for is information, while TrustUsage, the answer to a bad command line, is a
// failure. Both texts list the flags, so a new flag has to be added to each. Flags -f and -r are
// missing from the usage text's "only one of" list because they modify another action.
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
// Information and not a failure: a connection without SSL has no server key to accept, so there is
// nothing to trust.
inline constexpr ErrorId TrustOnlySsl = {TARN_MSG(E_INFO, 0, 0, 8, 22), "Only SSL connections require trust"};
inline constexpr ErrorId TrustSelfSignedByName = {TARN_MSG(E_FATAL, 0, 0, 8, 23),
                                                  "Cannot trust self-signed certificate by hostname!"};
// By this rule 'AB:CD:01' has the right form and 'ABCD01' does not. TrustHelp states the same
// format for -i, so the two texts must change together.
inline constexpr ErrorId TrustBadFingerprint = {
    TARN_MSG(E_FAILED, 1, 1, 8, 24),
    "Fingerprint '%fingerprint%' is not colon-separated pairs of hexadecimal digits."};
}  // namespace MsgClient

// Client extensions, before the script engine supplies their loader.
namespace MsgClient {
inline constexpr ErrorId ExtensionsUnavailable = {
    TARN_MSG(E_FAILED, 1, 0x21, 8, 30), "Client extension '%path%' cannot be loaded: this client has no script engine."};
// A relative entry such as 'ext' resolves against the current directory, so it would name a
// different folder in each workspace. A warning suffices because only those entries are skipped;
// %entries% can hold several of them.
inline constexpr ErrorId ExtensionRelativeIgnored = {
    TARN_MSG(E_WARN, 1, 0, 0, 0),
    "Relative TARNEXTENSIONS entries ignored (a command's current directory is its workspace): %entries%"};
}  // namespace MsgClient

// Receiving files, chunked receiving, file-type codes and the file check.
namespace MsgClient {
// The three filetype code messages are fatal, unlike the failures below that concern a single
// file.
inline constexpr ErrorId BadFiletypeCode = {TARN_MSG(E_FATAL, 1, 1, 8, 100), "Bad filetype code: %type%"};
// %flag% is the offending part and %type% the whole code it was found in; BadUncompressFlag uses
// the same pair.
inline constexpr ErrorId BadLineEndFlag = {TARN_MSG(E_FATAL, 2, 1, 8, 101),
                                           "Bad line ending flag (%flag%) in filetype code: %type%"};
inline constexpr ErrorId BadUncompressFlag = {TARN_MSG(E_FATAL, 2, 1, 8, 102),
                                              "Bad uncompress flag (%flag%) in filetype code: %type%"};
inline constexpr ErrorId SystemIgnored = {TARN_MSG(E_FAILED, 1, 0, 8, 103),
                                          "File %clientFile% is protected by 'TARN_SYSTEMIGNORE'"};
inline constexpr ErrorId NotInClientPath = {TARN_MSG(E_FAILED, 2, 0, 8, 104),
                                            "File %clientFile% is not inside permitted filesystem path %clientPath%"};
inline constexpr ErrorId ErrorOpeningFile = {TARN_MSG(E_FAILED, 0, 0, 8, 105), "Error opening file."};
// CantActOnModifiedFile (code 400) has the same wording under another number, and so do
// CantClobber and CantClobberWritable, DirNotEmpty and DirectoryNotEmpty, ErrorOpeningFile and
// ConvertOpenFailed. Rewording one of a pair leaves the other as it was; the number tells which
// was raised.
inline constexpr ErrorId CantActModified = {TARN_MSG(E_FAILED, 2, 0, 8, 106), "Can't %action% modified file %file%"};
inline constexpr ErrorId CantClobber = {TARN_MSG(E_FAILED, 1, 0, 8, 107), "Can't clobber writable file %file%"};
inline constexpr ErrorId CantCreateDir = {TARN_MSG(E_FAILED, 1, 0, 8, 108), "can't create directory for %file%"};
// The client's digest comes first and the server's second; swapping them would point the reader at
// the wrong side.
inline constexpr ErrorId DigestMismatch = {
    TARN_MSG(E_FAILED, 3, 0, 8, 109),
    "%clientFile% corrupted during transfer (or bad on the server) %clientDigest% vs %serverDigest%"};
inline constexpr ErrorId DataOutOfBounds = {TARN_MSG(E_FAILED, 0, 0, 8, 110), "Data received out of boundaries."};
// This is TypeAssuming plus %modified%, hence 4 placeholders instead of 3.
inline constexpr ErrorId TypeAssumingModified = {TARN_MSG(E_INFO, 4, 0, 8, 111),
                                                 "%file% - %type%, assuming %type2% (%modified%)."};
inline constexpr ErrorId TypeAssuming = {TARN_MSG(E_INFO, 3, 0, 8, 112), "%file% - %type%, assuming %type2%."};
// The roles are reversed from TypeAssuming: here %type% is the type in use and %type2% the one set
// aside, while there %type2% is the type that is assumed.
inline constexpr ErrorId TypeInstead = {TARN_MSG(E_INFO, 3, 0, 8, 113), "%file% - using %type% instead of %type2%"};
inline constexpr ErrorId TypeCantAdd = {TARN_MSG(E_INFO, 2, 0, 8, 114), "%file% - %type% file can't be added."};
inline constexpr ErrorId DirNotEmpty = {TARN_MSG(E_FAILED, 1, 0, 8, 115), "Directory %directory% is not empty."};
// %directory% stands twice in the text but counts once, so the argument count is 2 and not 3.
inline constexpr ErrorId RevertMovedDir = {
    TARN_MSG(E_FAILED, 2, 0, 8, 116),
    "Can't revert moved file %file%\nsince the original file %directory%\nis now a directory which contains more "
    "than just the moved file.\nRemove all files from %directory% and try again."};
// The placeholder is %dir%, not the %directory% of the messages above; a value set under the other
// name would not fill it.
inline constexpr ErrorId SymlinkOnPath = {TARN_MSG(E_FAILED, 2, 0, 8, 117),
                                          "%file% - symlink at '%dir%', file can't be added."};
inline constexpr ErrorId DotDotPath = {TARN_MSG(E_FAILED, 1, 0, 8, 118),
                                       "File %clientFile% climbs out of its folder with '..'"};
// Server paths in a form that Win32 reads as something other than the file.
inline constexpr ErrorId PathNamesDevice = {TARN_MSG(E_FAILED, 2, 0, 0, 0),
                                            "File %clientFile% is refused: '%name%' is a Windows device name"};
// Win32 strips such endings, so 'notes.txt.' would open 'notes.txt', a different file from the one
// the server named.
inline constexpr ErrorId PathTrailingDot = {
    TARN_MSG(E_FAILED, 2, 0, 0, 0),
    "File %clientFile% is refused: '%name%' ends in a dot or a blank, which Windows drops"};
// On NTFS 'a.txt:x' means stream x of a.txt, so the data would land inside another file and no
// file of that name would appear.
inline constexpr ErrorId PathNamesStream = {
    TARN_MSG(E_FAILED, 2, 0, 0, 0), "File %clientFile% is refused: '%name%' names an alternate data stream"};
inline constexpr ErrorId PathHasPrefix = {
    TARN_MSG(E_FAILED, 2, 0, 0, 0),
    "File %clientFile% is refused: Windows does not read a path that begins with %name% as a plain file name"};
inline constexpr ErrorId PathBadCharacter = {
    TARN_MSG(E_FAILED, 2, 0, 0, 0),
    "File %clientFile% is refused: '%name%' holds a character that Windows does not allow in names"};
// The path's text alone can look proper while a link on the way leads elsewhere, so this case is
// distinct from the '..' of DotDotPath.
inline constexpr ErrorId LinkOutsideFolder = {
    TARN_MSG(E_FAILED, 2, 0, 8, 119),
    "File %clientFile% lies behind symbolic link %link%, which leads outside its own folder"};
inline constexpr ErrorId ChunksWithoutCopy = {TARN_MSG(E_FAILED, 1, 0, 8, 120),
                                              "%file% - chunks arrived with no chunk map or workspace copy to build on."};
// Translation changes the bytes and often the length, so chunk positions counted in the server's
// content would not fit the workspace copy.
inline constexpr ErrorId ChunksForTranslatedType = {
    TARN_MSG(E_FAILED, 1, 0, 8, 121), "%file% - chunks arrived for a file whose content the client translates."};
inline constexpr ErrorId ChunksNeverArrived = {
    TARN_MSG(E_FAILED, 2, 0, 8, 122),
    "%clientFile% - %count% of the chunks its chunk map names never arrived; the file is left as it was."};
// Every chunk can have arrived and the result still differ, which sets this apart from
// ChunksNeverArrived. %offset% tells where the assembled file departs from the map.
inline constexpr ErrorId ChunkMapMismatch = {
    TARN_MSG(E_FAILED, 2, 0, 8, 123),
    "%clientFile% - the file assembled from chunks differs from the server's chunk map at offset %offset%; the "
    "file is left as it was."};
// The range is that of a Windows file time, a count of 100-nanosecond steps from 1601. The largest
// positive 64-bit value, about 9.22e18 steps, is some 29,227 years, and 1601 + 29,227 gives 30828.
inline constexpr ErrorId TimeOutOfRange = {
    TARN_MSG(E_FAILED, 2, 0, 8, 124),
    "%clientFile% - the server's time %time% lies outside the times a file can have (the years 1601 to 30828)."};
// One message serves several numbers: %name% says which one was out of range and %value% what was
// received.
inline constexpr ErrorId NumberOutOfRange = {TARN_MSG(E_FAILED, 3, 0, 8, 125),
                                             "%clientFile% - the server's %name% %value% is out of range."};
}  // namespace MsgClient

// Merge objects, the resolve prompts and the resolve and alternate-sync handlers.
namespace MsgClient {
inline constexpr ErrorId MergeChunks = {
    TARN_MSG(E_INFO, 4, 0, 8, 300),
    "Diff chunks: %yours% yours + %theirs% theirs + %both% both + %conflicting% conflicting"};
// Without a common base a difference cannot be credited to either side, so one count replaces the
// four of MergeChunks.
inline constexpr ErrorId MergeChunksNoBase = {TARN_MSG(E_INFO, 1, 0, 8, 301),
                                              "Diff chunks: %chunks% between yours and theirs (no common base)"};
inline constexpr ErrorId MergeNonText = {
    TARN_MSG(E_INFO, 4, 0, 8, 302),
    "Non-text diff: %yours% yours + %theirs% theirs + %both% both + %conflicting% conflicting"};
inline constexpr ErrorId MergeNonTextFile = {TARN_MSG(E_INFO, 0, 0, 8, 303), "Non-text file merge."};
inline constexpr ErrorId MergeManually = {TARN_MSG(E_INFO, 0, 0, 8, 304), "Must resolve manually."};
inline constexpr ErrorId MergeUnknownFlag = {TARN_MSG(E_FAILED, 0, 0, 8, 305), "Unknown flag.  Try ? for help."};
inline constexpr ErrorId MergePromptText = {
    TARN_MSG(E_INFO, 1, 0, 8, 306), "Accept (at/ay) Edit (et/ey) Skip (s) Help (?) [%mergeDefault%]: "};
// Same choices as MergePromptText without Edit, since a binary file has no text to edit. A key
// added to one prompt does not appear in the others.
inline constexpr ErrorId MergePromptBinary = {TARN_MSG(E_INFO, 1, 0, 8, 307),
                                              "Accept (at/ay) Skip (s) Help (?) [%mergeDefault%]: "};
inline constexpr ErrorId MergePrompt3 = {
    TARN_MSG(E_INFO, 1, 0, 8, 308), "Accept(a) Edit(e) Diff(d) Merge (m) Skip(s) Help(?) [%mergeDefault%]: "};
// Markers still in the file would become part of its content once accepted, so the user must
// confirm.
inline constexpr ErrorId MergeConfirmMarkers = {TARN_MSG(E_INFO, 0, 0, 8, 309),
                                                "There are still change markers: confirm accept (y/n)? "};
inline constexpr ErrorId MergeConfirmEdits = {
    TARN_MSG(E_INFO, 0, 0, 8, 310), "Use 'ae' to indicate original edits: confirm accept merge (y/n)? "};
inline constexpr ErrorId MergeConfirmTheirs = {TARN_MSG(E_INFO, 0, 0, 8, 311),
                                               "This overrides your changes: confirm accept (y/n)? "};
inline constexpr ErrorId AltSyncNoPassThrough = {TARN_MSG(E_FAILED, 1, 0, 8, 312),
                                                 "AltSync Error: Cannot passthrough AltSync command: %cmd%"};
// Fatal, where AltSyncNoPassThrough is a failure: handing the returned call to the same function
// again could go round without end.
inline constexpr ErrorId AltSyncPassLoop = {
    TARN_MSG(E_FATAL, 1, 0x21, 8, 313), "AltSync Error: '%function%' cannot take a call the AltSync agent passed back."};
}  // namespace MsgClient

// Workspace deletes, moves, permissions and conversions; the alternate-sync agent.
namespace MsgClient {
inline constexpr ErrorId CantActOnModifiedFile = {TARN_MSG(E_FAILED, 2, 0, 8, 400),
                                                  "Can't %action% modified file %file%"};
inline constexpr ErrorId CantClobberWritable = {TARN_MSG(E_FAILED, 1, 0, 8, 401), "Can't clobber writable file %file%"};
inline constexpr ErrorId DirectoryNotEmpty = {TARN_MSG(E_FAILED, 1, 0, 8, 402), "Directory %directory% is not empty."};
inline constexpr ErrorId MoveSourceMissing = {TARN_MSG(E_FAILED, 1, 0, 8, 403), "%file% - file does not exist."};
inline constexpr ErrorId MoveTargetExists = {TARN_MSG(E_FAILED, 1, 0, 8, 404), "%file% - can't overwrite existing file."};
inline constexpr ErrorId ConvertOpenFailed = {TARN_MSG(E_FAILED, 0, 0, 8, 405), "Error opening file."};
// Only a warning, but the user has to correct the file before going on; both charsets are named so
// the failing direction is clear.
inline constexpr ErrorId ConvertFailed = {
    TARN_MSG(E_WARN, 3, 0, 8, 406),
    "Translation of %path% from %charset1% to %charset2% failed -- correct before proceeding."};
inline constexpr ErrorId UnlinkLeftFile = {TARN_MSG(E_FAILED, 1, 0, 8, 407), "%file% - could not be removed."};

inline constexpr ErrorId AltSyncStartFailed = {TARN_MSG(E_FAILED, 0, 0, 8, 420),
                                               "AltSync Error: Failed to start AltSync agent."};
// This and the two messages after it follow the order in which a reply can be judged: it must
// parse as JSON, hold a 'result' key, and give that key a valid value. %blob% carries the reply,
// so the agent's output can be inspected.
inline constexpr ErrorId AltSyncInvalidJson = {TARN_MSG(E_FAILED, 1, 0, 8, 421),
                                               "AltSync Error: Invalid JSON response: %blob%"};
inline constexpr ErrorId AltSyncMissingResult = {TARN_MSG(E_FAILED, 1, 0, 8, 422),
                                                 "AltSync Error: JSON response missing 'result' key: %blob%"};
inline constexpr ErrorId AltSyncInvalidResult = {
    TARN_MSG(E_FAILED, 1, 0, 8, 423), "AltSync Error: JSON response contains invalid 'result' value: %blob%"};
inline constexpr ErrorId AltSyncAgentError = {TARN_MSG(E_FAILED, 1, 0, 8, 424), "AltSync Error: %err%"};
inline constexpr ErrorId AltSyncNoReply = {TARN_MSG(E_FAILED, 0, 0, 8, 425),
                                           "AltSync Error: AltSync agent ended without a reply."};
// %max% is a limit in bytes, not characters, so a reply with multibyte text reaches it sooner than
// its length suggests.
inline constexpr ErrorId AltSyncReplyTooLong = {TARN_MSG(E_FAILED, 1, 0, 8, 426),
                                                "AltSync Error: AltSync agent reply longer than %max% bytes."};
}  // namespace MsgClient

// Login and passwords.
namespace MsgClient {
// The text is the ticket alone, with no label or full stop, so a script can take the output as it
// stands. Added words would break that use.
inline constexpr ErrorId TicketShown = {TARN_MSG(E_INFO, 1, 0, 8, 430), "%ticket%"};
}  // namespace MsgClient
