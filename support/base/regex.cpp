/*
 * Compiles patterns into a compact node program and matches text by backtracking over it, with
 * plain substring search as the alternative. Compiler runs once to measure and once to write;
 * RegexProgram::Compile then keeps the block and derives hints that spare Execute hopeless
 * attempts. Matcher tries one start position at a time and records group bounds in startp and
 * endp. Regex adds case folding and inversion, RegexFixed offers the same calls for literal text,
 * and RegexMatcher creates one of the two according to its flags, so its Compile must come before
 * Match.
 */
#include "support/base/regex.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "support/base/error.h"
#include "support/base/msgs_support.h"

namespace {

// A node is an opcode and a two-byte link. EXACTLY, ANYOF and ANYBUT are followed by a
// zero-terminated string; BRANCH, STAR and PLUS are followed by their operand node. The group
// number is part of the opcode, so OPEN + 2 is 22.
enum Op : unsigned char {
    END = 0,
    BOL = 1,
    EOL = 2,
    ANY = 3,
    ANYOF = 4,
    ANYBUT = 5,
    BRANCH = 6,
    BACK = 7,
    EXACTLY = 8,
    NOTHING = 9,
    STAR = 10,
    PLUS = 11,
    WORDA = 12,
    WORDZ = 13,
    OPEN = 20,   // OPEN + n, n from 1 to 9
    CLOSE = 30,  // CLOSE + n
};

constexpr int NodeSize = 3;
// Keeps each link distance within the two bytes a node has for it.
constexpr int MaxProgram = 32767;

// Flags a parse step hands back to its caller.
enum {
    HasWidth = 1,  // never matches the empty string
    Simple = 2,    // one character: a STAR or PLUS operand
    SpStart = 4,   // starts with * or ?
};

void SetError(Error* e, const char* text)
{
    if (e)
        e->Set(MsgSupport::RegexError) << text;
}

bool IsRepeat(char c)
{
    return c == '*' || c == '+' || c == '?';
}

bool IsWordChar(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are kept away from isalnum, whose answer for them depends on the locale;
    // they do not count as word characters.
    return (u < 0x80 && std::isalnum(u)) || c == '_';
}

// Two passes over the pattern: the first only counts (code is null and every
// node position is Dummy), the second writes the program.
class Compiler {
public:
    // Both values are negative so that Tail and OpTail can ignore them with one test. Dummy is
    // normal while sizing; only Fail ends the parse.
    static constexpr int Dummy = -1;
    static constexpr int Fail = -2;

    Compiler(const char* pattern, unsigned char* code, Error* e) : parse(pattern), code(code), e(e) {}

    int Run(int& flags)
    {
        // The magic byte takes position 0, so the first node sits at 1, where matching starts.
        Emit(RegexProgram::Magic);
        return Reg(false, flags);
    }

    int Size() const { return size; }

private:
    int Bad(const char* text)
    {
        // A failure passes up through several parse steps; only the first text is reported.
        if (!failed)
            SetError(e, text);
        failed = true;
        return Fail;
    }

    void Emit(unsigned char b)
    {
        if (code)
            code[size] = b;
        // The size grows in both passes. Each path must emit the same number of bytes with and
        // without code, or the second pass would overrun the block.
        ++size;
    }

    int Node(unsigned char op)
    {
        int at = size;
        Emit(op);
        Emit(0);
        Emit(0);
        return code ? at : Dummy;
    }

    // Puts a node in front of the operand that starts at opnd.
    void Insert(unsigned char op, int opnd)
    {
        if (code) {
            // Links are relative, so those inside the shifted operand stay valid. No earlier node
            // links to the operand yet, because Branch connects a piece only after Piece has
            // returned.
            std::memmove(code + opnd + NodeSize, code + opnd, size - opnd);
            code[opnd] = op;
            code[opnd + 1] = 0;
            code[opnd + 2] = 0;
        }
        size += NodeSize;
    }

    int Next(int p) const
    {
        int offset = (code[p + 1] << 8) | code[p + 2];
        // A zero link means the end of the chain, since no node links to itself.
        if (!offset)
            return Dummy;
        return code[p] == BACK ? p - offset : p + offset;
    }

    // Links the last node of the chain at p to val.
    void Tail(int p, int val)
    {
        if (p < 0 || val < 0)
            return;
        // Linking starts at the end of the existing chain, so repeated calls on the same p append.
        // A last node at 4 joined to 11 stores the distance 7.
        int scan = p;
        for (int n; (n = Next(scan)) >= 0;)
            scan = n;
        int offset = code[scan] == BACK ? scan - val : val - scan;
        code[scan + 1] = static_cast<unsigned char>(offset >> 8);
        code[scan + 2] = static_cast<unsigned char>(offset);
    }

    // Tail on the operand of a BRANCH.
    void OpTail(int p, int val)
    {
        // Nodes other than BRANCH are skipped, which lets Reg pass its whole chain, including OPEN
        // and the closing node.
        if (p < 0 || code[p] != BRANCH)
            return;
        Tail(p + NodeSize, val);
    }

    int Reg(bool paren, int& flags)
    {
        // HasWidth survives only if each alternative has it: "a|b*" may match nothing, so the flag
        // is cleared. SpStart is set as soon as one alternative has it.
        flags = HasWidth;
        int ret = Dummy;
        int parno = 0;
        bool haveRet = false;
        if (paren) {
            // Numbering starts at 1 because slot 0 of startp and endp holds the whole match.
            if (npar >= RegexProgram::Groups)
                return Bad("too many ()");
            parno = npar++;
            ret = Node(OPEN + parno);
            haveRet = true;
        }

        int branchFlags;
        int br = Branch(branchFlags);
        if (br == Fail)
            return Fail;
        if (haveRet)
            Tail(ret, br);
        else
            ret = br;
        if (!(branchFlags & HasWidth))
            flags &= ~HasWidth;
        flags |= branchFlags & SpStart;
        // A newline in the pattern separates alternatives just as '|' does.
        while (*parse == '|' || *parse == '\n') {
            ++parse;
            br = Branch(branchFlags);
            if (br == Fail)
                return Fail;
            Tail(ret, br);
            if (!(branchFlags & HasWidth))
                flags &= ~HasWidth;
            flags |= branchFlags & SpStart;
        }

        int ender = Node(paren ? CLOSE + parno : END);
        Tail(ret, ender);
        // The chain so far joins only the BRANCH nodes. This also sends the end of each
        // alternative's contents to the closing node, so that whichever one matches continues
        // behind the group.
        for (int b = ret; b >= 0; b = Next(b))
            OpTail(b, ender);

        if (paren) {
            if (*parse++ != ')')
                return Bad("unmatched ()");
        } else if (*parse) {
            return Bad(*parse == ')' ? "unmatched ()" : "junk on end");
        }
        return ret;
    }

    int Branch(int& flags)
    {
        flags = 0;
        int ret = Node(BRANCH);
        int chain = Dummy;
        bool first = true;
        while (*parse && *parse != '|' && *parse != '\n' && *parse != ')') {
            int pieceFlags;
            int latest = Piece(pieceFlags);
            if (latest == Fail)
                return Fail;
            flags |= pieceFlags & HasWidth;
            if (first)
                flags |= pieceFlags & SpStart;
            else
                Tail(chain, latest);
            first = false;
            chain = latest;
        }
        // An empty alternative, as after the bar in "a|", still needs an operand node behind its
        // BRANCH.
        if (first)
            Node(NOTHING);
        return ret;
    }

    int Piece(int& flags)
    {
        int atomFlags;
        int start = size;  // where the atom begins, valid in both passes
        int ret = Atom(atomFlags);
        if (ret == Fail)
            return Fail;
        char op = *parse;
        if (!IsRepeat(op)) {
            flags = atomFlags;
            return ret;
        }
        // Repeating something that can be empty could loop without advancing, so "(a*)*" is
        // refused. With '?' there is no loop, and an empty operand is allowed.
        if (!(atomFlags & HasWidth) && op != '?')
            return Bad("*+ operand could be empty");
        flags = op != '+' ? SpStart : HasWidth;

        int at = code ? start : Dummy;  // the atom's node in the writing pass
        if (op == '*' && (atomFlags & Simple)) {
            Insert(STAR, start);
        } else if (op == '*') {
            // x* becomes a loop: (x BACK-to-branch | NOTHING).
            Insert(BRANCH, start);
            // The order matters: the first call joins the end of x to BACK, and the second follows
            // that chain and points BACK at the branch. Only then is the second alternative added,
            // which leaves the loop through NOTHING.
            OpTail(at, Node(BACK));
            OpTail(at, at);
            Tail(at, Node(BRANCH));
            Tail(at, Node(NOTHING));
        } else if (op == '+' && (atomFlags & Simple)) {
            Insert(PLUS, start);
        } else if (op == '+') {
            // x+ becomes x (BACK-to-x | NOTHING).
            int next = Node(BRANCH);
            // The end of x leads to a choice between BACK, which returns to x, and NOTHING, which
            // goes on. As x stands before the choice, it is matched at least once.
            Tail(at, next);
            Tail(Node(BACK), at);
            Tail(next, Node(BRANCH));
            Tail(at, Node(NOTHING));
        } else {
            // x? becomes (x | NOTHING).
            Insert(BRANCH, start);
            Tail(at, Node(BRANCH));
            int nothing = Node(NOTHING);
            Tail(at, nothing);
            // Without this link the end of x would lead nowhere; it has to skip the second
            // alternative and meet it at NOTHING.
            OpTail(at, nothing);
        }
        ++parse;
        if (IsRepeat(*parse))
            return Bad("nested *?+");
        return at;
    }

    int Atom(int& flags)
    {
        flags = 0;
        int ret;
        char c = *parse++;
        switch (c) {
        case '^':
            return Node(BOL);
        case '$':
            return Node(EOL);
        case '.':
            flags = HasWidth | Simple;
            return Node(ANY);
        case '[':
            flags = HasWidth | Simple;
            return Set();
        case '(': {
            int inner;
            ret = Reg(true, inner);
            if (ret == Fail)
                return Fail;
            flags = inner & (HasWidth | SpStart);
            return ret;
        }
        case '\0':
        case '|':
        case '\n':
        case ')':
            return Bad("internal urp");
        case '?':
        case '+':
        case '*':
            return Bad("?+* follows nothing");
        case '\\':
            if (*parse == '\0')
                return Bad("trailing \\");
            // These two escapes are word-boundary tests, not literal characters, and like the
            // anchors they carry no HasWidth, so '*' and '+' after them are refused.
            if (*parse == '<' || *parse == '>')
                return Node(*parse++ == '<' ? WORDA : WORDZ);
            break;
        default:
            break;
        }
        // Gives the character back, so that Literal sees the run from its start, including a
        // leading backslash.
        --parse;
        return Literal(flags);
    }

    int Set()
    {
        int ret;
        if (*parse == '^') {
            ret = Node(ANYBUT);
            ++parse;
        } else {
            ret = Node(ANYOF);
        }
        // Directly after the opening (or after '^') these two characters stand for themselves;
        // elsewhere they close the set or form a range.
        if (*parse == ']' || *parse == '-')
            Emit(static_cast<unsigned char>(*parse++));
        while (*parse && *parse != ']') {
            if (*parse == '-') {
                ++parse;
                if (*parse == ']' || *parse == '\0') {
                    Emit('-');
                } else {
                    // The lower end was already emitted as an ordinary character, so the range
                    // continues one above it: "[a-d]" adds b, c and d here. "[a-a]" adds nothing,
                    // and "[d-a]" fails the next test.
                    unsigned from = static_cast<unsigned char>(parse[-2]) + 1;
                    unsigned to = static_cast<unsigned char>(*parse);
                    if (from > to + 1)
                        return Bad("invalid [] range");
                    for (; from <= to; ++from)
                        Emit(static_cast<unsigned char>(from));
                    ++parse;
                }
            } else {
                Emit(static_cast<unsigned char>(*parse++));
            }
        }
        // The terminator makes the set a C string, which the matcher searches with strchr.
        Emit(0);
        if (*parse != ']')
            return Bad("unmatched []");
        ++parse;
        return ret;
    }

    // A run of ordinary characters (backslash escapes included). Before a
    // repetition the run gives up its last character to it.
    int Literal(int& flags)
    {
        // Remembers where each character began in the pattern, because an escape takes two bytes
        // there but one in the program.
        std::vector<const char*> starts;
        std::string bytes;
        const char* p = parse;
        for (;;) {
            char c = *p;
            if (!c || std::strchr("^$.[()|\n*+?", c))
                break;
            if (c == '\\') {
                if (p[1] == '<' || p[1] == '>')
                    break;
                if (!p[1])
                    return Bad("trailing \\");
                starts.push_back(p);
                bytes.push_back(p[1]);
                p += 2;
                continue;
            }
            starts.push_back(p);
            bytes.push_back(c);
            ++p;
        }
        // In "abc*" the star applies to c alone, so the node becomes "ab" and parsing resumes at
        // c. A run of one character is kept and becomes the operand itself.
        if (starts.size() > 1 && IsRepeat(*p)) {
            p = starts.back();
            starts.pop_back();
            bytes.pop_back();
        }
        parse = p;
        flags = HasWidth | (bytes.size() == 1 ? Simple : 0);
        int ret = Node(EXACTLY);
        for (char b : bytes)
            Emit(static_cast<unsigned char>(b));
        Emit(0);
        return ret;
    }

    const char* parse;
    unsigned char* code;
    Error* e;
    int size = 0;
    int npar = 1;
    bool failed = false;
};

// One match attempt over a compiled program.
class Matcher {
public:
    Matcher(RegexProgram& prog, const unsigned char* code, const char* bol, Error* e)
        : prog(prog), code(code), bol(bol), e(e)
    {
    }

    bool Try(const char* s)
    {
        input = s;
        // Bounds are filled in only when an attempt succeeds, so clearing them here leaves no
        // positions from an earlier match after a failure.
        for (int i = 0; i < RegexProgram::Groups; ++i)
            prog.startp[i] = prog.endp[i] = nullptr;
        if (!Match(1))
            return false;
        prog.startp[0] = s;
        prog.endp[0] = input;
        return true;
    }

    bool failed = false;

private:
    int Next(int p) const
    {
        int offset = (code[p + 1] << 8) | code[p + 2];
        if (!offset)
            return -1;
        return code[p] == BACK ? p - offset : p + offset;
    }
    const char* Operand(int p) const { return reinterpret_cast<const char*>(code + p + NodeSize); }

    bool Fault(const char* text)
    {
        if (!failed)
            SetError(e, text);
        failed = true;
        return false;
    }

    // Follows links in a loop and recurses where there is a choice or a group bound to record.
    // True means that END was reached, so it covers the rest of the program and not just one node;
    // input then stands at the end of the match.
    bool Match(int scan)
    {
        while (scan >= 0 && !failed) {
            int next = Next(scan);
            unsigned char op = code[scan];
            switch (op) {
            case BOL:
                // Compares with the start of the whole text, not of this attempt, so '^' cannot
                // match at a later start position.
                if (input != bol)
                    return false;
                break;
            case EOL:
                if (*input)
                    return false;
                break;
            case WORDA:
                if (!IsWordChar(*input) || (input != bol && IsWordChar(input[-1])))
                    return false;
                break;
            case WORDZ:
                if (*input && IsWordChar(*input))
                    return false;
                break;
            case ANY:
                if (!*input)
                    return false;
                ++input;
                break;
            case EXACTLY: {
                const char* opnd = Operand(scan);
                if (*opnd != *input)
                    return false;
                size_t len = std::strlen(opnd);
                if (len > 1 && std::strncmp(opnd, input, len) != 0)
                    return false;
                input += len;
                break;
            }
            case ANYOF:
                // The end of text is tested first because strchr would find the terminator of the
                // set.
                if (!*input || !std::strchr(Operand(scan), *input))
                    return false;
                ++input;
                break;
            case ANYBUT:
                if (!*input || std::strchr(Operand(scan), *input))
                    return false;
                ++input;
                break;
            case NOTHING:
            case BACK:
                break;
            case BRANCH: {
                if (next < 0 || code[next] != BRANCH) {
                    next = scan + NodeSize;  // one alternative: no choice to make
                    break;
                }
                // Alternatives are tried from left to right and the first success wins, not the
                // longest: "a|ab" matches only "a" in "ab". Input is put back before the next one.
                do {
                    const char* save = input;
                    if (Match(scan + NodeSize))
                        return true;
                    input = save;
                    scan = Next(scan);
                } while (scan >= 0 && code[scan] == BRANCH && !failed);
                return false;
            }
            case STAR:
            case PLUS: {
                // If a literal follows, its first character rules out most repeat counts without a
                // recursive call.
                char nextch = next >= 0 && code[next] == EXACTLY ? *Operand(next) : 0;
                int min = op == STAR ? 0 : 1;
                const char* save = input;
                int n = Repeat(scan + NodeSize);
                // Starts with the longest run and gives back one character at a time. For "a*ab"
                // on "aaab" the run is 3 and the next character is b, so n drops to 2, where "ab"
                // fits.
                while (n >= min && !failed) {
                    if (!nextch || *input == nextch) {
                        if (Match(next))
                            return true;
                    }
                    --n;
                    input = save + n;
                }
                return false;
            }
            case END:
                return true;
            default:
                if (op > OPEN && op < OPEN + RegexProgram::Groups) {
                    int n = op - OPEN;
                    const char* save = input;
                    // The rest is matched before the position is stored. In a repeated group the
                    // deepest call returns first, so the last pass wins: "(a|b)+" on "ab" records
                    // "b".
                    if (!Match(next))
                        return false;
                    // A later pass of the same group has already set it.
                    if (!prog.startp[n])
                        prog.startp[n] = save;
                    return true;
                }
                if (op > CLOSE && op < CLOSE + RegexProgram::Groups) {
                    int n = op - CLOSE;
                    const char* save = input;
                    if (!Match(next))
                        return false;
                    if (!prog.endp[n])
                        prog.endp[n] = save;
                    return true;
                }
                return Fault("memory corruption");
            }
            scan = next;
        }
        // A sound program leaves this loop only by a return, at END at the latest. Running out of
        // links therefore counts as damage, unless a fault was already reported.
        return failed ? false : Fault("corrupted pointers");
    }

    // Takes as many characters as the operand accepts, moves input past them and returns the
    // count. Callers step back by that count, so operands must be exactly one character wide,
    // which the Simple flag ensures.
    int Repeat(int p)
    {
        const char* scan = input;
        const char* opnd = Operand(p);
        switch (code[p]) {
        case ANY:
            scan += std::strlen(scan);
            break;
        case EXACTLY:
            while (*opnd == *scan)
                ++scan;
            break;
        case ANYOF:
            while (*scan && std::strchr(opnd, *scan))
                ++scan;
            break;
        case ANYBUT:
            while (*scan && !std::strchr(opnd, *scan))
                ++scan;
            break;
        default:
            Fault("internal foulup");
            return 0;
        }
        int n = static_cast<int>(scan - input);
        input = scan;
        return n;
    }

    RegexProgram& prog;
    const unsigned char* code;
    const char* bol;
    const char* input = nullptr;
    Error* e;
};

}  // namespace

bool RegexProgram::Compile(const char* pattern, Error* e)
{
    // The old program and its hints go first, so a failed compile leaves no code and Execute
    // reports an error instead of using the previous pattern.
    delete[] code;
    code = nullptr;
    size = 0;
    regstart = 0;
    anchored = false;
    must = nullptr;
    mustLength = 0;
    if (!pattern) {
        SetError(e, "NULL argument");
        return false;
    }

    int flags;
    Compiler sizing(pattern, nullptr, e);
    if (sizing.Run(flags) == Compiler::Fail)
        return false;
    if (sizing.Size() >= MaxProgram) {
        SetError(e, "regexp too big");
        return false;
    }
    unsigned char* block = new (std::nothrow) unsigned char[sizing.Size()];
    if (!block) {
        SetError(e, "out of space");
        return false;
    }
    Compiler emit(pattern, block, e);
    if (emit.Run(flags) == Compiler::Fail) {
        delete[] block;
        return false;
    }
    code = block;
    size = emit.Size();

    // Hints from a single top-level alternative.
    int first = 1;
    int offset = (code[first + 1] << 8) | code[first + 2];
    // If the first BRANCH leads straight to END there is just one alternative. With several, no
    // single first character or required literal would hold for all of them.
    if (code[first + offset] == END) {
        int scan = first + NodeSize;
        if (code[scan] == EXACTLY)
            regstart = static_cast<char>(code[scan + NodeSize]);
        else if (code[scan] == BOL)
            anchored = true;
        // A pattern that starts with * or ? gives no fixed first character, so the longest literal
        // on the main chain is sought instead. For "a*foo" the walk goes from STAR to "foo" and
        // never enters the operand; between equal lengths the later one is kept.
        if (flags & SpStart) {
            for (; scan > 0;) {
                if (code[scan] == EXACTLY) {
                    const char* lit = reinterpret_cast<const char*>(code + scan + NodeSize);
                    int len = static_cast<int>(std::strlen(lit));
                    if (len >= mustLength) {
                        // Points into code, so it is valid only as long as that block.
                        must = lit;
                        mustLength = len;
                    }
                }
                int o = (code[scan + 1] << 8) | code[scan + 2];
                if (!o)
                    break;
                scan = code[scan] == BACK ? scan - o : scan + o;
            }
        }
    }
    return true;
}

bool RegexProgram::Execute(const char* text, Error* e)
{
    if (!code || !text) {
        SetError(e, "Null parameter");
        return false;
    }
    if (code[0] != Magic) {
        SetError(e, "corrupted program");
        return false;
    }
    // A text without the required literal cannot match, which saves the attempts at each position.
    if (must && !std::strstr(text, must))
        return false;

    Matcher m(*this, code, text, e);
    if (anchored)
        return m.Try(text);
    if (regstart) {
        for (const char* s = text; (s = std::strchr(s, regstart)) && !m.failed; ++s) {
            if (m.Try(s))
                return true;
        }
        return false;
    }
    const char* s = text;
    // The test comes after the attempt, so the terminator is tried as well; otherwise "$" could
    // not match at the end of a text.
    do {
        if (m.Try(s))
            return true;
    } while (*s++ && !m.failed);
    return false;
}

void Regex::Compile(const char* p, Error* e)
{
    compiled = false;
    matchText = nullptr;
    if (!p) {
        program->Compile(nullptr, e);
        return;
    }
    pattern.Set(p);
    // Case is ignored by raising both pattern and text to upper case; Match must fold in the same
    // way.
    if (flags & IgnoreCase) {
        for (int i = 0; i < pattern.Length(); ++i)
            pattern.Text()[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(pattern.Text()[i])));
    }
    compiled = program->Compile(pattern.Text(), e);
}

bool Regex::Match(const char* text, Error* e)
{
    const char* subject = text;
    if (text && (flags & IgnoreCase)) {
        // The folded copy is a member because the recorded positions point into it and are read
        // after this call. Folding replaces byte for byte, so the offsets also hold for the
        // caller's text.
        folded.Set(text);
        for (int i = 0; i < folded.Length(); ++i)
            folded.Text()[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(folded.Text()[i])));
        subject = folded.Text();
    }
    matchText = nullptr;
    bool found = program->Execute(subject, e);
    if (found)
        matchText = subject;
    // An inverted success has no match, so matchText is null and both offsets are 0.
    return (flags & Invert) ? !found : found;
}

int64_t Regex::MatchBegin()
{
    return matchText && program->startp[0] ? program->startp[0] - matchText : 0;
}

int64_t Regex::MatchEnd()
{
    // The end is one past the last character: "foo" in "a foo" gives 2 and 5.
    return matchText && program->endp[0] ? program->endp[0] - matchText : 0;
}

void RegexFixed::Compile(const char* p, Error* e)
{
    if (!p) {
        SetError(e, "NULL argument");
        return;
    }
    pattern.Set(p);
}

bool RegexFixed::Match(const char* text, Error* e)
{
    begin = end = 0;
    if (!text) {
        SetError(e, "Null parameter");
        return false;
    }
    const char* hit = nullptr;
    int n = pattern.Length();
    if (!(flags & IgnoreCase)) {
        hit = std::strstr(text, pattern.Text());
    } else if (n) {
        for (const char* s = text; *s && !hit; ++s) {
            int i = 0;
            // The test of s[i] stops the comparison at the end of a text shorter than the pattern.
            while (i < n && s[i] &&
                   std::toupper(static_cast<unsigned char>(s[i])) ==
                       std::toupper(static_cast<unsigned char>(pattern.Text()[i])))
                ++i;
            if (i == n)
                hit = s;
        }
    }
    if (hit) {
        begin = hit - text;
        end = begin + n;
    }
    bool found = hit != nullptr;
    return (flags & Invert) ? !found : found;
}

void RegexMatcher::Compile(const char* pattern, Error* e)
{
    // The matcher is owned here and rebuilt for each pattern; the flags at this moment decide its
    // kind.
    delete re;
    re = nullptr;
    if (flags & RegexBase::Literal)
        re = new RegexFixed(flags);
    else
        re = new Regex(flags);
    re->Compile(pattern, e);
}

bool RegexMatcher::Match(const char* text, Error* e)
{
    if (!re) {
        SetError(e, "Null parameter");
        return false;
    }
    return re->Match(text, e);
}

int64_t RegexMatcher::MatchBegin()
{
    // With Invert a successful Match means the pattern was absent, so there is no position to
    // give.
    return (flags & RegexBase::Invert) || !re ? 0 : re->MatchBegin();
}

int64_t RegexMatcher::MatchEnd()
{
    return (flags & RegexBase::Invert) || !re ? 0 : re->MatchEnd();
}
