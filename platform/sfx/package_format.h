/* The layout of a self-extracting package, shared by the builder and the stubs.
 *
 *   [stub program][text block][zip archive, offsets counted from the package's start]
 *
 * The text block carries the dialog texts of the script (entries 70000 to 79999) and
 * nothing else: the sender's paths never travel with the package. It is
 *
 *   TRIMLY_SFX_TEXT_MAGIC  then lines "<entry>=<text>\n"  then the line ".\n"
 *
 * with "\\", "\n", "\r" and "\t" escaped in the text. The Windows stub finds it where
 * its own image ends (after its last section); the sh stub gets its texts written
 * into the script instead, in place of TRIMLY_SFX_SH_TEXTS_LINE. */
#ifndef TRIMLY_SFX_PACKAGE_FORMAT_H
#define TRIMLY_SFX_PACKAGE_FORMAT_H

#define TRIMLY_SFX_TEXT_MAGIC "TRIMLY-SFX-TEXTS 1\n"
#define TRIMLY_SFX_TEXT_END ".\n"
#define TRIMLY_SFX_TEXT_MAX 65536
#define TRIMLY_SFX_SH_TEXTS_LINE "#@TRIMLY_SFX_TEXTS@"

/* Dialog texts the stubs show. */
#define TRIMLY_SFX_TITLE 72701
#define TRIMLY_SFX_FOLDER_CAPTION 72801
#define TRIMLY_SFX_INTRO 72501
#define TRIMLY_SFX_LIST_PROMPT 72731
#define TRIMLY_SFX_PASSWORD_TITLE 72601
#define TRIMLY_SFX_FAILURE_TITLE 71601
#define TRIMLY_SFX_FAILURE_TEXT 71602
#define TRIMLY_SFX_MEMORY_TITLE 71701
#define TRIMLY_SFX_MEMORY_TEXT 71702
#define TRIMLY_SFX_FIRST_TEXT_ENTRY 70000
#define TRIMLY_SFX_LAST_TEXT_ENTRY 79999

/* Exit codes of both stubs in their unattended forms. */
#define TRIMLY_SFX_EXIT_OK 0
#define TRIMLY_SFX_EXIT_FAILED 1
#define TRIMLY_SFX_EXIT_USAGE 2

#endif
