#pragma once
// Telnet debug shell and command registry.
//
// One client at a time logs in with a user name and password and types
// commands such as "HuxInstShow(3)": the name of an exported function followed
// by up to ten arguments separated by blanks, commas or parentheses. The shell
// finds the function by name (the program and every library it loaded, then
// the modules registered with HuxRegistModule, then the fixed module list),
// calls it with ten machine-word arguments (missing ones 0) and prints
// "value=%d". Everything the platform prints to the screen reaches the client.
//
// Safety: the listener is bound to 127.0.0.1 and only-localhost is on after
// HuxTelInit; HuxSetTeleMode(2) opens it to all addresses. The user name and
// password are settings: HuxTelAuthor, or the environment variables
// HUX_TELNET_USER and HUX_TELNET_PASSWORD read by HuxTelInit (empty by default).
#include "hux_api.h"
#include "hux_types.h"

// A shell command: ten machine-word arguments, an int result.
typedef int (*HuxShellCmdFunc)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                               intptr_t, intptr_t, intptr_t);

extern "C" {

// Stores the port (0: none), sets only-localhost, makes the shell lock and opens
// the listening socket: the given port, else the first free of 2500 ... 7999.
// 0 when the lock cannot be made or no socket could be opened.
HUX_API BOOL32 HuxTelInit(u16 wPort);
// Body of the shell task "HuxTeleDeamon" (HuxInit starts it); runs until the
// platform quits. The parameter is not used.
HUX_API void *HuxTeleDaemon(void *pParam);
// 0: close the client and the listener; 1: only-localhost on; 2: off (listen on
// all addresses). Modes 1 and 2 reopen a missing listener. 0 when the platform
// is not initialised, the mode is unknown or no listener could be opened.
HUX_API BOOL32 HuxSetTeleMode(u8 byMode);
// Sets the login (null = empty). 20 or more characters in either leaves both as
// they were and prints why.
HUX_API void HuxTelAuthor(const char *szUserName, const char *szPassword);
// At most 21 characters; 0 for null or longer.
HUX_API BOOL32 HuxSetPrompt(const char *szPrompt);
// Adds / removes an already loaded shared object to the modules searched for
// commands; 1 or 0 (with the reason printed).
HUX_API BOOL32 HuxRegistModule(const char *szModuleName);
HUX_API BOOL32 HuxUnRegistModule(const char *szModuleName);
// Prints the prompt of the current login state to the client.
HUX_API void PromptShow(void);
// Sends text to the client, each line feed as "\n\r"; 0 for null text or no client.
HUX_API BOOL32 TelePrint(const char *szText);
// Trims the line's front and runs it (login step or command).
HUX_API int CmdParse(const char *szLine, u32 dwLen);
// Login step or command execution of a trimmed, writable line (split in place).
HUX_API int RunCmd(char *szLine);
// Argument value of an unquoted word (decimal with sign; otherwise the word's
// address). "0x10" gives 0.
HUX_API intptr_t WordParse(const char *szWord);
// One login step with the given text.
HUX_API int CheckAuthorization(const char *szText, u32 dwLen);
// Last component of a path up to its first '.', cut in place.
HUX_API char *GetBaseModName(char *szPath);
// Opens / closes a terminal window running a telnet client against the shell.
HUX_API void HuxShellStart(void);
HUX_API void HuxShellExit(void);
// Prints the command help.
HUX_API int huxhelp(void);
// Thread body: the shell's character handling for an already connected client
// socket (passed as the parameter), echoing through the log's echo channel.
HUX_API void *TeleSockEcho(void *pParam);

} // extern "C"

namespace platform {

// For HuxNodeShow and the log task: the shell's sockets and bound port (-1 / 0
// when absent).
SOCKHANDLE telnetListenSock();
HUX_API u16 telnetBoundPort();
SOCKHANDLE telnetClientSock();
// The log task's screen output: sends text to the connected client, if any,
// with the same line-feed rule as TelePrint. Safe from any thread.
void telnetScreenWrite(const char *text, size_t length);
// HuxQuit: closes the client and the listener and ends a started telnet window.
void telnetQuit();

} // namespace platform
