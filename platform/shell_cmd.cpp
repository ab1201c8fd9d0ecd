// The shell's login steps, command execution, module registry and help.

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "hux_init.h"
#include "log.h"
#include "os_layer.h"
#include "shell.h"
#include "shell_os.h"
#include "shell_state.h"

namespace platform::detail
{

namespace
{
// Modules searched after the program and the registered ones.
const char *const kFixedModules[] = {"HuxDll.dll"};

// Compares every byte of the fixed-size setting, so the time taken does not
// tell how much of a typed name or password matched.
bool sameCredential(const char *typed, size_t typedLen, const char *stored)
{
    // A typed text of kCredentialBytes or more never matches; returning here also keeps the memcpy
    // below inside a.
    if (typedLen >= kCredentialBytes)
        return false;
    // Zero-filling the rest of a makes a match need the stored setting to be zero past the typed
    // text too; HuxTelAuthor zero-fills it, so stored "ab" against typed "abc" differs at byte 2
    // ('c' against 0).
    char a[kCredentialBytes] = {};
    if (typedLen)
        std::memcpy(a, typed, typedLen);
    unsigned char diff = 0;
    // Every byte difference is ORed into diff with no early exit, so a mismatch anywhere leaves it
    // nonzero.
    for (size_t i = 0; i < kCredentialBytes; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ stored[i]);
    return diff == 0;
}

// Looks in the module from HuxModuleName, then the global scope (null handle), then the registered
// modules, then kFixedModules, and the first hit wins. A hit is returned only if shellIsFunction
// accepts it. References from shellLoadedModule are released after each lookup, but the registered
// handles stay held by their slots.
void *findCommand(const char *name)
{
    ShellState &s = shell();
    void *fn = nullptr;
    const char *own = HuxModuleName();
    // A null or empty module name skips this first step.
    if (own && *own)
    {
        if (void *h = shellLoadedModule(own))
        {
            fn = shellFindSymbol(h, name);
            shellReleaseModule(h);
        }
    }
    if (!fn)
        fn = shellFindSymbol(nullptr, name);
    if (!fn)
    {
        std::lock_guard<std::mutex> g(s.settingsMutex);
        // Null slots are the free ones that HuxUnRegistModule leaves, so they are skipped.
        for (void *h : s.modules)
            if (h && (fn = shellFindSymbol(h, name)) != nullptr)
                break;
    }
    for (const char *modName : kFixedModules)
    {
        // Testing fn at the top lets a hit from any earlier step skip every fixed module.
        if (fn)
            break;
        if (void *h = shellLoadedModule(modName))
        {
            fn = shellFindSymbol(h, name);
            shellReleaseModule(h);
        }
    }
    return (fn && shellIsFunction(fn)) ? fn : nullptr;
}

// Both to standard output and to the screen, as the registry's texts are.
void printTwice(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The text is formatted once, so both outputs get the same text; anything past 511 characters is
// cut by vsnprintf.
void printTwice(const char *format, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    std::fputs(buf, stdout);
    std::fflush(stdout);
    shellScreenf("%s", buf);
}

} // namespace

} // namespace platform::detail

using namespace platform::detail;

extern "C" {

void HuxTelAuthor(const char *szUserName, const char *szPassword)
{
    // Bounding strnlen by kCredentialBytes makes any longer string report exactly that length, so
    // it is rejected below without reading further.
    const size_t ulen = szUserName ? strnlen(szUserName, kCredentialBytes) : 0;
    const size_t plen = szPassword ? strnlen(szPassword, kCredentialBytes) : 0;
    if (ulen >= kCredentialBytes)
    {
        shellScreenf("Hux: telnet username is too long!\n");
        return;
    }
    if (plen >= kCredentialBytes)
    {
        shellScreenf("Hux: telnet password is too long!\n");
        return;
    }
    ShellState &s = shell();
    std::lock_guard<std::mutex> g(s.settingsMutex);
    // Clearing both buffers before the copies keeps every byte after the text zero, which
    // sameCredential relies on; a null argument leaves that setting empty.
    std::memset(s.user, 0, sizeof s.user);
    std::memset(s.password, 0, sizeof s.password);
    if (ulen)
        std::memcpy(s.user, szUserName, ulen);
    if (plen)
        std::memcpy(s.password, szPassword, plen);
}

BOOL32 HuxSetPrompt(const char *szPrompt)
{
    if (!szPrompt)
        return 0;
    const size_t len = strnlen(szPrompt, kPromptBytes);
    if (len >= kPromptBytes)
        return 0;
    ShellState &s = shell();
    std::lock_guard<std::mutex> g(s.settingsMutex);
    std::memset(s.prompt, 0, sizeof s.prompt);
    // The buffer was just zeroed and len is below kPromptBytes, so the copy stays terminated.
    std::memcpy(s.prompt, szPrompt, len);
    return 1;
}

BOOL32 HuxRegistModule(const char *szModuleName)
{
    // errno is cleared so that a failed lookup that sets no error is reported as ENOENT.
    errno = 0;
    void *h = shellLoadedModule(szModuleName);
    if (!h)
    {
        printTwice("[GetModuleHandle] return NULL,error :%d\n", errno ? errno : ENOENT);
        return 0;
    }
    ShellState &s = shell();
    {
        std::lock_guard<std::mutex> g(s.settingsMutex);
        // The first free slot is used with no check for the same handle already held, so
        // registering a module twice fills two slots.
        for (void *&slot : s.modules)
        {
            if (!slot)
            {
                slot = h; // keeps the reference taken by the lookup
                return 1;
            }
        }
    }
    // Reached only when every slot is taken; the lookup's reference is dropped, since nothing
    // keeps it.
    shellReleaseModule(h);
    printTwice("ahRegModule attr is full ,i :%d\n", kModuleSlots);
    return 0;
}

BOOL32 HuxUnRegistModule(const char *szModuleName)
{
    errno = 0;
    void *h = shellLoadedModule(szModuleName);
    if (!h)
    {
        printTwice("[GetModuleHandle] return NULL,error :%d\n", errno ? errno : ENOENT);
        return 0;
    }
    ShellState &s = shell();
    void *found = nullptr;
    {
        std::lock_guard<std::mutex> g(s.settingsMutex);
        for (void *&slot : s.modules)
        {
            if (slot == h)
            {
                found = slot;
                slot = nullptr;
                break;
            }
        }
    }
    // The lookup's own reference is always released here. The slot's reference is released below
    // only when a slot held this handle, and only the first such slot is cleared, so a
    // twice-registered module needs two calls.
    shellReleaseModule(h);
    if (!found)
    {
        printTwice("[hux]cann't find module :%s,Maby you didn't regist this mode this time before\n",
                   szModuleName);
        return 0;
    }
    shellReleaseModule(found);
    return 1;
}

void PromptShow(void)
{
    ShellState &s = shell();
    switch (s.loginState)
    {
    case kLoginUser:
        TelePrint("Username:");
        return;
    case kLoginPassword:
        TelePrint("Password:");
        return;
    case kLoggedIn:
        break;
    default:
        HuxLog(1, "Hux Telnet Prompt State error!\n");
        return;
    }
    // Copying under the lock means a concurrent HuxSetPrompt cannot change the text while it is
    // formatted.
    char prompt[kPromptBytes];
    {
        std::lock_guard<std::mutex> g(s.settingsMutex);
        std::memcpy(prompt, s.prompt, sizeof prompt);
    }
    char text[600];
    if (prompt[0])
    {
        std::snprintf(text, sizeof text, "%s->", prompt);
    }
    else
    {
        char path[512];
        // With no prompt set, the program's base name is used: "/opt/app/server.bin" gives
        // "server->". If the path cannot be read, only a line feed is printed.
        if (shellProgramPath(path, sizeof path))
            std::snprintf(text, sizeof text, "%s->", GetBaseModName(path));
        else
            std::snprintf(text, sizeof text, "\n");
    }
    TelePrint(text);
}

int CmdParse(const char *szLine, u32 dwLen)
{
    char line[kLineBytes];
    // A line that trims to nothing counts as an empty login step; once logged in,
    // CheckAuthorization returns at once, so it does nothing.
    if (trimCommandLine(szLine, dwLen, line))
        return RunCmd(line);
    return CheckAuthorization("", 0);
}

int RunCmd(char *szLine)
{
    if (!szLine)
        return 0;
    ShellState &s = shell();
    // Before login, every line is a login step, whatever it contains: first the user name, then
    // the password.
    if (s.loginState != kLoggedIn)
        return CheckAuthorization(szLine, static_cast<u32>(strnlen(szLine, kLineBytes)));

    CommandWords words;
    if (!splitCommandLine(szLine, words))
    {
        shellScreenf("input error.\n");
        return 0;
    }
    // "bye" and "huxhelp" are checked before the symbol search, so functions with those names in a
    // module are never called.
    if (std::strcmp(words.name, "bye") == 0)
    {
        shellScreenf("\n  bye......\n");
        HuxTaskDelay(500);
        clientClose(-1);
        // Resetting the state makes the next client start again from the user-name step.
        s.loginState = kLoginUser;
        return 0;
    }
    if (std::strcmp(words.name, "huxhelp") == 0)
        return huxhelp();

    void *fn = findCommand(words.name);
    if (!fn)
    {
        shellScreenf("function '%s' doesn't exist!\n", words.name);
        return 0;
    }
    intptr_t v[kMaxArgs];
    // Fills all kMaxArgs values, so the call below always passes ten arguments.
    commandArgValues(words, v);
    // Every command takes ten machine words; a function declared with fewer
    // parameters ignores the rest under the host's calling convention.
    HuxShellCmdFunc cmd = reinterpret_cast<HuxShellCmdFunc>(fn);
    int result = cmd(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
    shellScreenf("\nvalue=%d\n", result);
    return result;
}

intptr_t WordParse(const char *szWord)
{
    return szWord ? wordValue(szWord) : 0;
}

// The user step always moves on to the password step and only records whether the name matched. A
// wrong name is therefore not revealed until the password step, which logs in only when both
// matched and otherwise goes back to the user step. For example, a right name and a wrong password
// return kLoginUser.
int CheckAuthorization(const char *szText, u32 dwLen)
{
    ShellState &s = shell();
    const u32 state = s.loginState;
    if (state == kLoggedIn)
        return static_cast<int>(state);
    // Over-long text is not a login step: the state stays as it was.
    if (dwLen >= kCredentialBytes)
    {
        shellScreenf("Hux:CMD NAME is too long! dwCmdlen=%d\n", static_cast<int>(dwLen));
        return static_cast<int>(state);
    }
    const char *text = (dwLen == 0 || !szText) ? "" : szText;
    // strnlen stops at an embedded terminator, so len can be less than dwLen.
    const size_t len = (dwLen == 0 || !szText) ? 0 : strnlen(szText, dwLen);
    // Holding the lock through the comparison keeps a concurrent HuxTelAuthor from changing user
    // or password halfway through it.
    std::lock_guard<std::mutex> g(s.settingsMutex);
    if (state == kLoginUser)
    {
        s.userMatched = sameCredential(text, len, s.user);
        s.loginState = kLoginPassword;
    }
    else if (state == kLoginPassword)
    {
        if (s.userMatched && sameCredential(text, len, s.password))
        {
            s.loginState = kLoggedIn;
        }
        else
        {
            s.loginState = kLoginUser;
            s.userMatched = false;
        }
    }
    return static_cast<int>(s.loginState.load());
}

char *GetBaseModName(char *szPath)
{
    return baseModuleName(szPath);
}

int huxhelp(void)
{
    // Adjacent literals with no comma between them join into one element, so entries such as
    // huxsetloglevel print several lines from one string.
    static const char *const kLines[] = {
        "  HuxNodeShow       : show information about all extern nodes\n",
        "  HuxAppShow        : show information about all apps on this node\n",
        "  HuxInstShow AppId : show information about all instances in specified app\n",
        "  HuxInstShowAll    : show information about all instances on this node\n",
        "  HuxTrcAllOn       : enable all trace flags of all apps\n",
        "  HuxTrcAllOff\t    : disable all trace flags of all apps\n",
        "  HuxSendTrcOn      : enable trace for all outgoing messages\n",
        "  HuxSendTrcOff     : disable trace for all outgoing messages\n",
        "  HuxRcvTrcOn       : enable trace for all incoming messages\n",
        "  HuxRcvTrcOff      : disable trace for all incoming messages\n",
        "  HuxLogShow        : print old hux log state\n",
        "  huxshowlogconf    : print hux log configuration\n",
        "  HuxOpenLogFileEx  szFileName  szDir dwMaxSizeKB dwMaxFiles : enable log file\n",
        "  HuxCloseLogFile   : disable log file\n",
        "  huxsetloglevel AppID FileLevel ScreenLevel : set level for App and non app's log\n"
        "  ##  AppID, 0 for non app's log ( CInstance::log() ); non 0 for non app's log( HuxLog() )\n",
        "  HuxResumeScrnLog  : enable print log on telnet\n",
        "  HuxStopScrnLog    : disable print log on telnet\n",
        "  huxsetmodloglev ModuleId Level szModName   : set module's log level and module's name\n"
        "  ## ModuleId, such as 0 (MOD_HUX) 1 (MOD_HUXEXT) 3(MOD_HUXSIP) and your own definition\n"
        "  ## Level, 1: ERROR  2: WARNING  3: CRITICAL 4: EVENT  5: PROGRESS  6: FREQ_EVENT 7: TIMER  8: "
        "TRIVIAL  >=9: ALL\n"
        "  ## szModName, must be string(0 as null string), i.e. \"MyModule\". null string will use "
        "configured name\n",
        "  huxsetglblogprintlev Level  : set global log print level, such as HUX_LOG() HUX_CLASSLOG()\n"
        "  ## Level, see huxsetmodloglev help\n",
        "  huxsetlogtimelevel Level    : whether include time info in log\n"
        "  ## Level, 0: not include; 1: include second level; 255: include ms level\n",
        "  huxsetlogcompileinfo Level  : whether include compiling info in log\n"
        "  ## Level, 0: not include; 1: include\n",
        "  huxsetlogprefix Level       : whether include prefix(such as tid/app/inst/task/state) info in log\n"
        "  ## Level, 0: not include; 1: include\n",
        "  huxsetwrlog Level           : set write run log level\n"
        "  ## Level, 0: not write run log to file; other: see huxsetmodloglev help\n",
        "  huxsetwelog Level           : whether write error log\n"
        "  ## Level, 0: no; other: yes\n",
    };
    HuxPrintf(1, 0, "\n--------------------------------------------------------------------------------\n");
    HuxPrintf(1, 0, "Hux Version: %s Compile Time: %s  %s\n", "HUX.MSG_COMPRESS.64Bit.20160308", "16:42:59",
              "Feb 27 2017");
    for (const char *line : kLines)
        HuxPrintf(1, 0, "%s", line);
    return 0;
}

} // extern "C"
