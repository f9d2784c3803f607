/* Vantrel: the launcher through which a host (a web page's link handler, another program) starts
 * Quenvale with parameters. Its C interface mirrors the launcher's one text property, "Shell",
 * and registers or unregisters the launcher for the installing user. */
#ifndef VANTREL_H
#define VANTREL_H

#ifdef __cplusplus
extern "C" {
#endif

#define VANTREL_API __attribute__((visibility("default")))

/* Results of VantrelRegister, VantrelRegisterPaths and VantrelUnregister. */
enum {
  VANTREL_OK = 0,
  VANTREL_E_SETTINGS =
      1, /* the program's path could not be written to or removed from the settings */
  VANTREL_E_HANDLER = 2, /* the vantrel: link handler could not be registered or unregistered */
  VANTREL_E_PROGRAM = 3  /* the program to register is not an executable file */
};

/* Putting "Shell": reads the program's path, the text value "EXEPATH" in the [General] group of
 * the user's settings file ($XDG_CONFIG_HOME/Tolvenard/QVL.ini, ~/.config when unset), and starts
 * that program detached, with `text` split into its arguments (see SplitArguments in
 * ArgumentSplit.h) and never through a shell. A missing file, value or program, or a value of
 * 1024 bytes or more, starts nothing. A null `text` is the empty text. Always returns 0: the
 * put succeeds whatever the start does. */
VANTREL_API int VantrelSetShell(const char* text);

/* Reading "Shell": always the empty text. */
VANTREL_API const char* VantrelGetShell(void);

/* Registers the installed program for the user: writes "EXEPATH" (the "qvl" installed beside
 * this library's "vantrel-open") into the settings file, keeping every other setting, and makes
 * "vantrel-open" the user's handler of vantrel: links. */
VANTREL_API int VantrelRegister(void);

/* The same for a program and a link handler at the given paths (made absolute). */
VANTREL_API int VantrelRegisterPaths(const char* programPath, const char* handlerPath);

/* Removes "EXEPATH" from the settings file, the user's link-handler entry and the user's default
 * handler of vantrel: links when it is that entry. Everything else stays. */
VANTREL_API int VantrelUnregister(void);

#ifdef __cplusplus
}
#endif

#endif /* VANTREL_H */
