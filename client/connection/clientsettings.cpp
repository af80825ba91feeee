// The settings of a connection: each is the text set by the caller, else
// the environment lookup, else a default; found values are kept.
#include <cstring>

#include "client/connection/client.h"
#include "support/charset/charsetcvt.h"
#include "support/env/enviro.h"
#include "support/env/hostenv.h"
#include "support/files/pathsys.h"
#include "support/base/strutil.h"
#include "support/env/ticketfile.h"
#include "support/charset/transdict.h"

namespace {

// The library's identification; the text after the marker is the program name.
const char kIdent[] = "@(#)TARNAPI/NTX64/2026.1/2972966";
// GetPort falls back to this text, so GetPort never returns an empty port.
const char kDefaultPort[] = "tarn:1666";
// Three settings fall back to this word. clientSSO compares the login setting with the same word
// and then answers "unset" without running anything.
const char kUnset[] = "unset";

}  // namespace

// Fills text in place only while it is empty, so a value set by the caller wins over the
// environment. When the environment has nothing, text stays empty and the next call asks again.
// The returned reference is text itself, so it changes with the member.
const StrPtr& Client::Lookup(StrBuf& text, const char* name)
{
    if (!text.Length())
        if (const char* value = enviro->Get(name))
            text.Set(value);
    return text;
}

const StrPtr& Client::LookupOr(StrBuf& text, const char* name, const char* fallback)
{
    // Lookup hands back text itself, so an empty result means that neither the caller nor the
    // environment gave a value. The fallback is then kept as if it had been set.
    if (!Lookup(text, name).Length())
        text.Set(fallback);
    return text;
}

const StrPtr& Client::GetCharset()
{
    if (charset.Length() || Lookup(charset, "TARNCHARSET").Length())
        return charset;
    // The second place to look is a variable named after the port. A port of "a=b:1666" gives
    // "TARN_a@b:1666_CHARSET", because '=' ends the name in an environment entry. With neither
    // variable set the charset stays empty.
    charsetVar.Set("TARN_");
    const int start = charsetVar.Length();
    charsetVar << GetPort();
    StrUtil::ReplaceChar(charsetVar.Text() + start, '=', '@');
    charsetVar << "_CHARSET";
    return Lookup(charset, charsetVar.Text());
}

const StrPtr& Client::GetClient()
{
    if (clientName.Length() || Lookup(clientName, "TARNCLIENT").Length())
        return clientName;
    // Without a name of its own the client takes the host name up to the first dot: "build7.lan"
    // gives "build7", and a name without a dot is taken whole.
    const StrPtr& h = GetHost();
    const char* dot = std::strchr(h.Text(), '.');
    clientName.Set(h.Text(), dot ? static_cast<int>(dot - h.Text()) : h.Length());
    return clientName;
}

const StrPtr& Client::GetClientPath()
{
    if (clientPath.Length() || Lookup(clientPath, "TARNCLIENTPATH").Length())
        return clientPath;
    // The init root is returned but not stored in clientPath, so each call decides again from the
    // server level of that moment.
    if (GetServerLevel() > 38)
        return GetInitRoot();
    return clientPath;
}

const StrPtr& Client::GetCwd()
{
    if (!cwd.Length())
        HostEnv().GetCwd(&cwd, enviro);
    return cwd;
}

// Tries the set text, TARNHOST, the system's host name and the local address of the connection, in
// that order. The last resort is "nohost", and whichever is found first is kept, so a later
// connection doesn't change it.
const StrPtr& Client::GetHost()
{
    if (host.Length() || Lookup(host, "TARNHOST").Length())
        return host;
    if (HostEnv().GetHost(&host))
        return host;
    if (const StrPtr* local = GetAddress(0))
        host.Set(*local);
    else
        host.Set("nohost");
    return host;
}

const StrPtr& Client::GetIgnoreFile()
{
    if (ignoreFile.Length() || Lookup(ignoreFile, "TARNIGNORE").Length())
        return ignoreFile;
    StrBuf home;
    enviro->HomeDir(&home);
    // The list is one text of names separated by semicolons, and both "$home" places in it are
    // filled from the same home directory.
    StrUtil::Replace(ignoreFile, StrView(".tarnignore;tarnignore.txt;$home/.tarnignore;$home/tarnignore.txt"),
                     StrView("$home"), home);
    return ignoreFile;
}

const StrPtr& Client::GetInitRoot()
{
    return Lookup(initRoot, "TARNINITROOT");
}

const StrPtr& Client::GetLanguage()
{
    return Lookup(language, "TARNLANGUAGE");
}

const StrPtr& Client::GetLocale()
{
    if (!locale.Length()) {
        CurrentLocale(&locale);
        if (!locale.Length())
            locale.Set("en_US.UTF-8");
    }
    return locale;
}

const StrPtr& Client::GetLoginSSO()
{
    return LookupOr(loginSSO, "TARNLOGINSSO", kUnset);
}

const StrPtr& Client::GetOs()
{
    if (!os.Length())
        os.Set(PathSys::OsName());
    return os;
}

const StrPtr& Client::GetPort()
{
    return LookupOr(port, "TARNPORT", kDefaultPort);
}

const StrPtr& Client::GetProg()
{
    // Skips the four characters of the "@(#)" marker, which leaves "TARNAPI/NTX64/2026.1/2972966".
    if (!prog.Length())
        prog.Set(kIdent + 4);
    return prog;
}

const StrPtr& Client::GetTempDir()
{
    // TEMP goes before TMP. LookupOr finds tempDir still empty here, so it asks for TMP and only
    // then stores "/tmp".
    if (!Lookup(tempDir, "TEMP").Length())
        LookupOr(tempDir, "TMP", "/tmp");
    return tempDir;
}

const StrPtr& Client::GetTicketFile()
{
    if (!ticketFile.Length())
        HostEnv().GetTicketFile(&ticketFile, enviro);
    return ticketFile;
}

const StrPtr& Client::GetTrustFile()
{
    if (!trustFile.Length())
        HostEnv().GetTrustFile(&trustFile, enviro);
    return trustFile;
}

const StrPtr& Client::GetUser()
{
    // The conditions run from left to right and stop at the first source that gives a name, so
    // "nouser" is set only after all three have failed.
    if (!user.Length() && !Lookup(user, "TARNUSER").Length() && !HostEnv().GetUser(&user, enviro))
        user.Set("nouser");
    // Runs on every call because SetUser stores its text unchanged: "build agent" is returned as
    // "build_agent". The length stays the same, so the text can be changed in place.
    StrUtil::ReplaceChar(user.Text(), ' ', '_');
    return user;
}

const StrPtr& Client::GetZeroSync()
{
    return LookupOr(zeroSync, "TARNZEROSYNC", kUnset);
}

const StrPtr& Client::GetAltSync()
{
    return LookupOr(altSync, "TARNALTSYNC", kUnset);
}

StrPtr Client::GetConfig() const
{
    return enviro->ConfigFile();
}

void Client::SetPassword(const StrPtr& s)
{
    password.Set(s);
    passwordAsSet.Set(s);
    // Clearing the two ticket fields keeps GetPasswordFor from taking this password for a ticket
    // it found earlier.
    ticketPort.Clear();
    ticketUser.Clear();
    waitedOnce = 0;
}

void Client::SetUser(const StrPtr& s)
{
    user.Set(s);
    waitedOnce = 0;
}

void Client::SetVersion(const StrPtr& s)
{
    version.Set(s);
    SetVar("version", s);
}

void Client::SetPasswordPersist(const StrPtr& text, Error* e)
{
    SecretBuf value(text);
    enviro->Set("TARNPASSWD", value.Text(), e);
    password.Set(text);
    passwordAsSet.Set(text);
    ticketPort.Clear();
    ticketUser.Clear();
    waitedOnce = 0;
}

// Settles the user name first, since tickets are filed under it, then tries the held ticket, the
// server's ticket, the port's ticket and TARNPASSWD. An empty result means that none of them had a
// password. With force set, the held ticket is not returned early and the ticket file is read
// again.
const StrPtr& Client::GetPasswordFor(const StrPtr* who, bool force)
{
    StrBuf name(who ? *who : GetUser());
    TransDict* trans = sessionState.CommandTrans();
    if (sessionState.OutputCharset() && trans) {
        CharSetCvt* toUtf8 = trans->FromClient();
        int length = 0;
        toUtf8->ClearError();
        const StrPtr& own = GetUser();
        // The converted text is a new array that must be freed here with delete[]. If the
        // conversion gives null, name keeps the unconverted text.
        if (char* converted = toUtf8->ConvertToNew(own.Text(), own.Length(), &length)) {
            name.Set(converted, length);
            delete[] converted;
        }
    }
    // Lowering comes after the conversion and before the comparison with ticketUser, which holds a
    // name prepared in the same way.
    if (nocase)
        StrUtil::Lower(name);

    // A held ticket is reused only for the same server address and user, so a change of either
    // leads to a new search.
    if (!force && password.Length() && ticketPort == serverAddress && ticketUser == name)
        return password;

    const StrPtr& tickets = GetTicketFile();
    // The server names the address its tickets are kept under; one kept
    // there for another port answers only a server reached over that port.
    if (serverAddress.Length()) {
        TicketFile file(&tickets);
        // A ticket found here replaces a password already held, while the search by port below
        // runs only if there is still none.
        if (const StrPtr* ticket = file.GetTicketOver(serverAddress, name, GetPort())) {
            password.Set(*ticket);
            ticketPort.Set(serverAddress);
            ticketUser.Set(name);
        }
    }
    if (!password.Length()) {
        TicketFile file(&tickets);
        if (const StrPtr* ticket = file.GetTicket(GetPort(), name)) {
            password.Set(*ticket);
            ticketPort.Set(GetPort());
            ticketUser.Set(name);
        }
    }
    if (const char* env = enviro->Get("TARNPASSWD")) {
        // From security level 2 on, a TARNPASSWD that comes from the registry is passed over; one
        // from another source still counts.
        const bool refused = security >= 2 && enviro->IsFromRegistry("TARNPASSWD");
        if (!refused) {
            // The environment never replaces a password already found. It is then kept in
            // passwordAsSet instead, unless that is filled too.
            if (!password.Length())
                password.Set(env);
            else if (!passwordAsSet.Length())
                passwordAsSet.Set(env);
        }
    }
    return password;
}
