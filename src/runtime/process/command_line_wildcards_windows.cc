// For a program that takes the C runtime's argv on Windows, which the
// shells there (cmd, PowerShell) hand "*.85g" as it is: the runtime then
// gives each word with * or ? as the names it matches, in the order the
// directory lists them, and a word that matches nothing as it stands. No
// Windows file name holds * or ?, so no name is lost. vxpack splits its
// command line itself and does not link this.

// Read by the MinGW-w64 C runtime's start-up before main.
extern "C" {
int _dowildcard = -1;
}
