/* The Windows front end of a Trimly self-extracting package.
 *
 * The package is this program followed by a text block and a zip archive whose
 * offsets count from the package's first byte (see package_format.h), so the program
 * reads the archive straight out of its own file. Every entry is checked (name and
 * kind, then password, size and CRC) before anything is written; an entry is written
 * to a temporary file beside its place and renamed there only once its CRC matched.
 *
 *   PACKAGE.exe                              window: choose the folder and the items
 *   PACKAGE.exe /auto FOLDER [/password PW]  everything into FOLDER, no window
 *   PACKAGE.exe /list                        the entries, one a line
 *
 * Exit codes: 0 every entry written and checked, 1 failed (see the message), 2 bad
 * command line. */
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <zlib.h>

#include "platform/sfx/package_format.h"

/* Size in bytes of each of run_entry's input and output buffers. */
#define CHUNK 65536

/* ---------------------------------------------------------------- texts */

typedef struct {
    int id;
    /* Holds a UTF-16 copy of one text from the package's text block. text_of returns the first
       match, so a repeated id keeps its first value. */
    wchar_t* text;
} Text;

/* Filled once by load_texts before any text is shown; g_text_count counts only the slots that are
   filled. */
static Text* g_texts;
static size_t g_text_count;

static const wchar_t* text_of(int id, const wchar_t* fallback) {
    for (size_t i = 0; i < g_text_count; ++i)
        if (g_texts[i].id == id) return g_texts[i].text;
    return fallback;
}

static const wchar_t* title(void) {
    return text_of(TRIMLY_SFX_TITLE, L"Trimly Self-Extractor");
}

/* Converts n bytes, which need no terminator, into a new zero-terminated wide string the caller
   frees. For UTF-8, invalid bytes make the size query fail, giving NULL; other code pages convert
   without that check. n of 0 gives an empty string. */
static wchar_t* widen(const char* s, size_t n, UINT code_page) {
    int len = MultiByteToWideChar(code_page, code_page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0, s,
                                  (int)n, NULL, 0);
    if (len <= 0 && n > 0) return NULL;
    wchar_t* w = (wchar_t*)calloc((size_t)len + 1, sizeof(wchar_t));
    if (!w) return NULL;
    if (n > 0) MultiByteToWideChar(code_page, 0, s, (int)n, w, len);
    return w;
}

/* Always converts to UTF-8. A failed conversion gives an empty string; NULL comes only from a
   failed allocation. */
static char* narrow(const wchar_t* w) {
    int len = WideCharToMultiByte(CP_UTF8, 0, w, -1, NULL, 0, NULL, NULL);
    char* s = (char*)calloc((size_t)(len > 0 ? len : 1), 1);
    if (s && len > 0) WideCharToMultiByte(CP_UTF8, 0, w, -1, s, len, NULL, NULL);
    return s;
}

/* The caller frees the result; every argument must be non-null, and "" stands for an unused part. */
static wchar_t* wjoin(const wchar_t* a, const wchar_t* b, const wchar_t* c) {
    size_t n = wcslen(a) + wcslen(b) + wcslen(c) + 1;
    wchar_t* r = (wchar_t*)malloc(n * sizeof(wchar_t));
    if (!r) return NULL;
    wcscpy(r, a);
    wcscat(r, b);
    wcscat(r, c);
    return r;
}

/* ---------------------------------------------------------------- output */

static HANDLE g_out = INVALID_HANDLE_VALUE;
static HANDLE g_err = INVALID_HANDLE_VALUE;

/* A GUI program has standard handles only when they were redirected; otherwise it
 * borrows the console of the command line that started it. */
static HANDLE std_handle(DWORD which) {
    /* Falls back to the parent console only when the process has no valid standard handle, for
       example when started from a command line without redirection. */
    HANDLE h = GetStdHandle(which);
    if (h && h != INVALID_HANDLE_VALUE) return h;
    /* Attaching is tried once per process and the result is remembered, with -1 meaning it failed. */
    static int attached = 0;
    if (!attached) attached = AttachConsole(ATTACH_PARENT_PROCESS) ? 1 : -1;
    if (attached < 0) return INVALID_HANDLE_VALUE;
    /* Each call opens a new handle to the attached console's output, so say and complain keep
       theirs in g_out and g_err. */
    return CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE | FILE_SHARE_READ, NULL,
                       OPEN_EXISTING, 0, NULL);
}

static void put(HANDLE h, const wchar_t* s) {
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD mode, done;
    /* A console takes UTF-16 directly; a redirected handle such as a file or pipe gets UTF-8 bytes
       instead. */
    if (GetConsoleMode(h, &mode)) {
        WriteConsoleW(h, s, (DWORD)wcslen(s), &done, NULL);
        return;
    }
    char* u = narrow(s);
    if (u) WriteFile(h, u, (DWORD)strlen(u), &done, NULL);
    free(u);
}

static void say(const wchar_t* a, const wchar_t* b) {
    if (g_out == INVALID_HANDLE_VALUE) g_out = std_handle(STD_OUTPUT_HANDLE);
    put(g_out, a);
    if (b) put(g_out, b);
    put(g_out, L"\n");
}

static void complain(const wchar_t* a, const wchar_t* b) {
    if (g_err == INVALID_HANDLE_VALUE) g_err = std_handle(STD_ERROR_HANDLE);
    put(g_err, a);
    if (b) put(g_err, b);
    put(g_err, L"\n");
}

/* ---------------------------------------------------------------- the archive */

typedef struct {
    wchar_t* name; /* as stored, for showing */
    wchar_t* rel;  /* safe relative path with '\', NULL when the name is refused */
    int is_dir;
    uint16_t flags, method, dostime, dosdate;
    uint32_t crc;
    /* csize and usize are the compressed and uncompressed sizes. offset is the position of the
       local header and data the first byte of the entry's data, which may be encrypted. All of
       them count from the package's first byte. */
    uint64_t csize, usize, offset, data;
} Entry;

typedef struct {
    /* The whole package mapped read-only; base and size cover the stub, the text block and the
       archive. */
    const uint8_t* base;
    uint64_t size;
    Entry* entries;
    size_t count;
    int encrypted;
    /* The number of entries whose rel is NULL. Any non-zero count stops the window before it
       opens, and /auto stops at check_all. */
    size_t refused;
} Archive;

/* Little-endian readers; each caller checks the bounds before reading. */
static uint16_t rd16(const uint8_t* p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}
static uint32_t rd32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static uint64_t rd64(const uint8_t* p) {
    return (uint64_t)rd32(p) | ((uint64_t)rd32(p + 4) << 32);
}

/* The overlay starts where the last section of our own image ends. */
static uint64_t image_end(const uint8_t* base, uint64_t size) {
    /* Returns 0 for anything that is not a PE image, or whose headers run past the file; with 0,
       no text block is read. */
    if (size < 0x40 || base[0] != 'M' || base[1] != 'Z') return 0;
    /* The DOS header field at 0x3c gives the offset of the PE signature. */
    uint32_t pe = rd32(base + 0x3c);
    if ((uint64_t)pe + 24 > size || memcmp(base + pe, "PE\0\0", 4) != 0) return 0;
    /* The section count sits at +6 of the file header and the optional header's size at +20; the
       section table follows the optional header. */
    uint16_t sections = rd16(base + pe + 6);
    uint16_t optional = rd16(base + pe + 20);
    uint64_t table = (uint64_t)pe + 24 + optional;
    uint64_t end = 0;
    for (uint16_t i = 0; i < sections; ++i) {
        const uint8_t* s = base + table + (uint64_t)i * 40;
        if (table + (uint64_t)(i + 1) * 40 > size) return 0;
        /* PointerToRawData (+20) plus SizeOfRawData (+16) is where a section ends in the file. The
           largest such end is where the appended data starts. */
        uint64_t e = (uint64_t)rd32(s + 20) + rd32(s + 16);
        if (e > end) end = e;
    }
    return end;
}

/* Reads "id=value" lines after the magic until a line holding only "." or the last newline. A line
   without '=' is skipped, and a final line cut off without a newline ends the block. Values accept
   \n, \r and \t escapes, and any other escaped byte stands for itself, so "\\" is one backslash. */
static void load_texts(const uint8_t* p, uint64_t avail) {
    size_t magic = strlen(TRIMLY_SFX_TEXT_MAGIC);
    if (avail < magic || memcmp(p, TRIMLY_SFX_TEXT_MAGIC, magic) != 0) return;
    /* Never scans more than TRIMLY_SFX_TEXT_MAX bytes, however long the rest of the file is. */
    if (avail > TRIMLY_SFX_TEXT_MAX) avail = TRIMLY_SFX_TEXT_MAX;
    const char* s = (const char*)p + magic;
    const char* end = (const char*)p + avail;
    size_t cap = 0;
    while (s < end) {
        const char* nl = memchr(s, '\n', (size_t)(end - s));
        if (!nl || (nl - s == 1 && s[0] == '.')) break;
        const char* eq = memchr(s, '=', (size_t)(nl - s));
        if (eq) {
            /* nl - eq bytes is enough room: the value has nl-eq-1 bytes, and escapes only shrink
               it. */
            char* buf = (char*)malloc((size_t)(nl - eq));
            size_t n = 0;
            if (!buf) return;
            for (const char* c = eq + 1; c < nl; ++c) {
                if (*c == '\\' && c + 1 < nl) {
                    ++c;
                    buf[n++] = *c == 'n' ? '\n' : *c == 'r' ? '\r' : *c == 't' ? '\t' : *c;
                } else {
                    buf[n++] = *c;
                }
            }
            /* Capacity starts at 32 and doubles. A failed allocation stops reading but keeps the
               texts already read. */
            if (g_text_count == cap) {
                cap = cap ? cap * 2 : 32;
                Text* t = (Text*)realloc(g_texts, cap * sizeof(Text));
                if (!t) {
                    free(buf);
                    return;
                }
                g_texts = t;
            }
            wchar_t* w = widen(buf, n, CP_UTF8);
            free(buf);
            if (w) {
                /* atoi reads the digits at the start of the line, so "12=x" has id 12 and a key
                   that is not numeric has id 0. */
                g_texts[g_text_count].id = atoi(s);
                g_texts[g_text_count].text = w;
                ++g_text_count;
            }
        }
        s = nl + 1;
    }
}

static int is_reserved_device(const wchar_t* part, size_t n) {
    static const wchar_t* names[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    /* Compares only the part before the first dot, case-insensitively, so "con.txt" and "Aux" both
       count as device names. */
    size_t base = 0;
    while (base < n && part[base] != L'.') ++base;
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (wcslen(names[i]) == base && _wcsnicmp(part, names[i], base) == 0) return 1;
    /* COM and LPT are refused when followed by exactly one digit 0–9 before any dot, as in "com1"
       or "LPT9.log". */
    if (base == 4 && (_wcsnicmp(part, L"COM", 3) == 0 || _wcsnicmp(part, L"LPT", 3) == 0) &&
        part[3] >= L'0' && part[3] <= L'9')
        return 1;
    return 0;
}

/* The entry's place below the chosen folder, or NULL when the name is refused. The list
 * is the sh stub's (absolute, a drive, "..", ".", a backslash, a control character,
 * line breaks among them), and names that cannot be Windows names. */
static wchar_t* safe_relative(const wchar_t* name, int* is_dir) {
    /* Rejects at once an empty name, a name starting with '/' and any name containing a backslash,
       so only '/' separates components below. A trailing '/' marks a folder entry. */
    size_t n = wcslen(name);
    if (n == 0 || name[0] == L'/' || wcschr(name, L'\\')) return NULL;
    *is_dir = name[n - 1] == L'/' || name[n - 1] == L'\\';
    wchar_t* out = (wchar_t*)calloc(n + 1, sizeof(wchar_t));
    if (!out) return NULL;
    size_t o = 0;
    const wchar_t* s = name;
    while (*s) {
        const wchar_t* e = s;
        while (*e && *e != L'/' && *e != L'\\') ++e;
        size_t len = (size_t)(e - s);
        int bad = 0;
        /* A control character, DEL or any character Windows forbids in names refuses the whole
           name. */
        for (size_t i = 0; i < len; ++i)
            if (s[i] < 0x20 || s[i] == 0x7f || wcschr(L"<>:\"|?*", s[i])) bad = 1;
        if ((len == 2 && s[0] == L'.' && s[1] == L'.') || (len == 1 && s[0] == L'.')) bad = 1;
        /* Empty components are skipped, such as the one in "a//b" or the one after a trailing
           slash. */
        if (len > 0) {
            /* Windows drops a trailing dot or blank from a name, so such components are refused;
               "a./b" fails. */
            if (s[len - 1] == L'.' || s[len - 1] == L' ' || is_reserved_device(s, len)) bad = 1;
            if (!bad) {
                /* Joins the components with '\', so "docs/readme.txt" gives "docs\readme.txt". */
                if (o) out[o++] = L'\\';
                memcpy(out + o, s, len * sizeof(wchar_t));
                o += len;
            }
        }
        if (bad) {
            free(out);
            return NULL;
        }
        s = *e ? e + 1 : e;
    }
    if (o == 0) {
        free(out);
        return NULL;
    }
    out[o] = 0;
    return out;
}

/* Returns a new wide string the caller frees, or NULL only when every conversion failed. */
static wchar_t* entry_name(const uint8_t* cd, uint16_t nlen, uint16_t elen, uint16_t flags) {
    const char* raw = (const char*)cd + 46;
    /* Info-ZIP's Unicode path field wins when it belongs to this very name. */
    const uint8_t* x = cd + 46 + nlen;
    const uint8_t* xend = x + elen;
    while (x + 4 <= xend) {
        uint16_t id = rd16(x), len = rd16(x + 2);
        if (x + 4 + len > xend) break;
        /* The extra field must be version 1 and carry the CRC-32 of the raw name. A Unicode path
           left over from a renamed entry is therefore ignored. */
        if (id == 0x7075 && len >= 5 && x[4] == 1 &&
            rd32(x + 5) == (uint32_t)crc32(0L, (const Bytef*)raw, nlen)) {
            wchar_t* w = widen((const char*)x + 9, len - 5u, CP_UTF8);
            if (w) return w;
        }
        x += 4 + len;
    }
    /* General-purpose bit 11 marks a UTF-8 name. Otherwise the zip default code page 437 is used,
       and the system ANSI page if that conversion fails. */
    wchar_t* w = widen(raw, nlen, (flags & 0x800) ? CP_UTF8 : 437);
    return w ? w : widen(raw, nlen, CP_ACP);
}

typedef enum { LOAD_OK, LOAD_NOT_A_PACKAGE, LOAD_DAMAGED, LOAD_NO_MEMORY } LoadResult;

static LoadResult load_archive(Archive* a) {
    if (a->size < 22) return LOAD_NOT_A_PACKAGE;
    uint64_t eocd = 0;
    int found = 0;
    /* The end record is at least 22 bytes and its comment at most 65535, so only the last 22+65535
       bytes are searched, backward from the end. */
    uint64_t lowest = a->size > 22 + 65535 ? a->size - 22 - 65535 : 0;
    for (uint64_t pos = a->size - 22;; --pos) {
        const uint8_t* p = a->base + pos;
        /* A signature counts only when its comment length reaches exactly to the end of the file.
           This skips the same four bytes when they appear inside a comment or inside data. */
        if (rd32(p) == 0x06054b50 && pos + 22 + rd16(p + 20) == a->size) {
            eocd = pos;
            found = 1;
            break;
        }
        if (pos == lowest) break;
    }
    if (!found) return LOAD_NOT_A_PACKAGE;
    const uint8_t* e = a->base + eocd;
    uint64_t count = rd16(e + 10), cd_size = rd32(e + 12), cd_offset = rd32(e + 16);
    /* Any field at its maximum sends the reader to the zip64 locator, 20 bytes before the end
       record. Without a locator, the 32-bit values are used as they are. */
    if ((count == 0xffff || cd_size == 0xffffffffu || cd_offset == 0xffffffffu) && eocd >= 20 &&
        rd32(e - 20) == 0x07064b50) {
        /* The locator gives the offset of the zip64 end record, whose entry count, directory size
           and directory offset sit at +32, +40 and +48. */
        uint64_t z = rd64(e - 20 + 8);
        if (z + 56 > a->size || rd32(a->base + z) != 0x06064b50) return LOAD_DAMAGED;
        count = rd64(a->base + z + 32);
        cd_size = rd64(a->base + z + 40);
        cd_offset = rd64(a->base + z + 48);
    }
    /* Written so that nothing can overflow: the directory must lie wholly inside the file. */
    if (cd_offset > a->size || cd_size > a->size - cd_offset) return LOAD_DAMAGED;
    /* Each directory record is at least 46 bytes, so more entries than cd_size/46 cannot fit; this
       also bounds the calloc. */
    if (count > cd_size / 46) return LOAD_DAMAGED;
    /* Asks for at least one slot so calloc is never called with zero. a->count grows only for
       entries that were read completely. */
    a->entries = (Entry*)calloc(count ? (size_t)count : 1, sizeof(Entry));
    if (!a->entries) return LOAD_NO_MEMORY;
    const uint8_t* p = a->base + cd_offset;
    const uint8_t* cd_end = p + cd_size;
    for (uint64_t i = 0; i < count; ++i) {
        if (p + 46 > cd_end || rd32(p) != 0x02014b50) return LOAD_DAMAGED;
        Entry* en = &a->entries[a->count];
        uint16_t nlen = rd16(p + 28), elen = rd16(p + 30), clen = rd16(p + 32);
        if (p + 46 + nlen + elen + clen > cd_end) return LOAD_DAMAGED;
        en->flags = rd16(p + 8);
        en->method = rd16(p + 10);
        en->dostime = rd16(p + 12);
        en->dosdate = rd16(p + 14);
        en->crc = rd32(p + 16);
        en->csize = rd32(p + 20);
        en->usize = rd32(p + 24);
        en->offset = rd32(p + 42);
        const uint8_t* x = p + 46 + nlen;
        const uint8_t* xend = x + elen;
        while (x + 4 <= xend) {
            uint16_t id = rd16(x), len = rd16(x + 2);
            const uint8_t* v = x + 4;
            if (v + len > xend) break;
            /* The zip64 extra field holds only the values whose 32-bit fields are 0xffffffff, in
               this order: uncompressed size, compressed size, local header offset. */
            if (id == 0x0001) {
                const uint8_t* vend = v + len;
                if (en->usize == 0xffffffffu && v + 8 <= vend) en->usize = rd64(v), v += 8;
                if (en->csize == 0xffffffffu && v + 8 <= vend) en->csize = rd64(v), v += 8;
                if (en->offset == 0xffffffffu && v + 8 <= vend) en->offset = rd64(v);
            }
            x += 4 + len;
        }
        en->name = entry_name(p, nlen, elen, en->flags);
        if (!en->name) return LOAD_NO_MEMORY;
        en->rel = safe_relative(en->name, &en->is_dir);
        /* A symbolic link (Unix mode) or a reparse point (DOS attributes) would be
         * written as a plain file, and a later entry below it would fail midway: such
         * an entry refuses the package as a bad name does. */
        const uint32_t attributes = rd32(p + 38);
        /* A high byte of 3 in version-made-by means Unix, whose file mode sits in the high 16 bits
           of the external attributes; 0120000 in that mode is a symbolic link. */
        const int unix_made = (rd16(p + 4) >> 8) == 3;
        if (en->rel && ((unix_made && ((attributes >> 16) & 0170000) == 0120000) ||
                        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
            free(en->rel);
            en->rel = NULL;
        }
        if (!en->rel) ++a->refused;
        /* An entry with general-purpose bit 0 set is encrypted. */
        if (en->flags & 1) a->encrypted = 1;
        const uint8_t* l = a->base + en->offset;
        /* The local header's own name and extra lengths can differ from the directory's, so they
           are read to find where the data begins: 30 fixed bytes plus both lengths. */
        if (en->offset + 30 > a->size || rd32(l) != 0x04034b50) return LOAD_DAMAGED;
        en->data = en->offset + 30 + rd16(l + 26) + rd16(l + 28);
        /* The entry's csize bytes of data must fit inside the file. */
        if (en->data > a->size || en->csize > a->size - en->data) return LOAD_DAMAGED;
        ++a->count;
        p += 46 + nlen + elen + clen;
    }
    return LOAD_OK;
}

/* ---------------------------------------------------------------- reading an entry */

typedef enum {
    RUN_OK,
    RUN_NEED_PASSWORD,
    RUN_BAD_PASSWORD,
    RUN_DAMAGED,
    RUN_UNSUPPORTED,
    RUN_WRITE_FAILED,
    RUN_NO_MEMORY
} RunResult;

typedef int (*Sink)(void* ctx, const uint8_t* data, size_t n);

typedef struct {
    uint32_t k0, k1, k2;
} Keys;

static const z_crc_t* g_crc_table;

static uint32_t crc_byte(uint32_t crc, uint8_t c) {
    return (uint32_t)g_crc_table[(crc ^ c) & 0xff] ^ (crc >> 8);
}
static void keys_update(Keys* k, uint8_t c) {
    k->k0 = crc_byte(k->k0, c);
    k->k1 = (k->k1 + (k->k0 & 0xff)) * 134775813u + 1;
    k->k2 = crc_byte(k->k2, (uint8_t)(k->k1 >> 24));
}
static uint8_t keys_decrypt(Keys* k, uint8_t c) {
    uint16_t t = (uint16_t)((k->k2 | 2) & 0xffff);
    c ^= (uint8_t)((t * (t ^ 1)) >> 8);
    keys_update(k, c);
    return c;
}

/* Reads one entry: decrypts, inflates, checks size and CRC, and hands the bytes to
 * the sink. The sink's bytes count only when RUN_OK comes back. */
static RunResult run_entry(const Archive* a, const Entry* e, const char* password, Sink sink,
                           void* ctx) {
    /* Only stored (0) and deflate (8) entries are read. */
    if (e->method != 0 && e->method != 8) return RUN_UNSUPPORTED;
    if ((e->flags & 1) && (e->flags & 0x40)) return RUN_UNSUPPORTED; /* strong encryption */
    const uint8_t* src = a->base + e->data;
    uint64_t left = e->csize;
    /* Traditional PKWARE encryption: the three keys start at these fixed values, and each password
       byte is then fed into them. */
    Keys keys = {0x12345678u, 0x23456789u, 0x34567890u};
    int encrypted = e->flags & 1;
    if (encrypted) {
        if (!password) return RUN_NEED_PASSWORD;
        if (left < 12) return RUN_DAMAGED;
        for (const char* c = password; *c; ++c) keys_update(&keys, (uint8_t)*c);
        uint8_t header[12];
        for (int i = 0; i < 12; ++i) header[i] = keys_decrypt(&keys, src[i]);
        /* The 12th decrypted header byte checks the password. With a data descriptor (bit 3) it is
           compared with the high byte of the modification time, otherwise with the high byte of
           the CRC. Only one byte is checked, so a wrong password can get past it, and the final
           CRC check reports it. */
        uint8_t check = (e->flags & 8) ? (uint8_t)(e->dostime >> 8) : (uint8_t)(e->crc >> 24);
        if (header[11] != check) return RUN_BAD_PASSWORD;
        src += 12;
        left -= 12;
    }
    uint8_t* in = (uint8_t*)malloc(CHUNK);
    uint8_t* out = (uint8_t*)malloc(CHUNK);
    if (!in || !out) {
        free(in);
        free(out);
        return RUN_NO_MEMORY;
    }
    z_stream z;
    memset(&z, 0, sizeof z);
    RunResult r = RUN_OK;
    int inflating = e->method == 8;
    /* Negative window bits select raw deflate without a zlib header, the form zip stores. */
    if (inflating && inflateInit2(&z, -MAX_WBITS) != Z_OK) r = RUN_NO_MEMORY;
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t produced = 0;
    int ended = 0;
    while (r == RUN_OK && !ended) {
        /* Input is fed one CHUNK at a time and decrypted into in. For stored data, that chunk is
           itself the output. */
        if (z.avail_in == 0) {
            if (left == 0) {
                /* stored data is done; a deflate stream that ends here is cut short */
                if (inflating) r = RUN_DAMAGED;
                break;
            }
            size_t n = left > CHUNK ? CHUNK : (size_t)left;
            for (size_t i = 0; i < n; ++i) in[i] = encrypted ? keys_decrypt(&keys, src[i]) : src[i];
            src += n;
            left -= n;
            z.next_in = in;
            z.avail_in = (uInt)n;
        }
        const uint8_t* chunk = in;
        size_t got = z.avail_in;
        if (inflating) {
            z.next_out = out;
            z.avail_out = CHUNK;
            int zr = inflate(&z, Z_NO_FLUSH);
            /* Z_BUF_ERROR only means no progress this round, so the loop goes on feeding input. */
            if (zr == Z_STREAM_END)
                ended = 1;
            else if (zr != Z_OK && zr != Z_BUF_ERROR)
                r = zr == Z_MEM_ERROR ? RUN_NO_MEMORY : RUN_DAMAGED;
            chunk = out;
            got = CHUNK - z.avail_out;
        } else {
            /* For stored data this marks the chunk as used, so the next round reads more. */
            z.avail_in = 0;
        }
        /* The CRC and the byte count cover the uncompressed output, which is what the directory
           records. */
        crc = crc32(crc, chunk, (uInt)got);
        produced += got;
        /* more than the directory promised: damaged, and no reason to go on writing */
        if (produced > e->usize) r = RUN_DAMAGED;
        /* got can be 0 when inflate only took input; the sink is not called then. */
        if (r == RUN_OK && got && sink(ctx, chunk, got) != 0) r = RUN_WRITE_FAILED;
    }
    if (inflating) inflateEnd(&z);
    free(in);
    free(out);
    if (r != RUN_OK) return r;
    /* With encryption, a size or CRC mismatch is reported as a wrong password, since a wrong key
       that passed the one-byte check yields garbage. */
    if (produced != e->usize || (uint32_t)crc != e->crc)
        return encrypted ? RUN_BAD_PASSWORD : RUN_DAMAGED;
    return RUN_OK;
}

/* The sink used for checking only: it accepts every byte and keeps none. */
static int discard(void* ctx, const uint8_t* data, size_t n) {
    (void)ctx;
    (void)data;
    (void)n;
    return 0;
}

static const wchar_t* run_text(RunResult r) {
    switch (r) {
        case RUN_OK: return L"checked";
        case RUN_NEED_PASSWORD: return L"needs a password";
        case RUN_BAD_PASSWORD: return L"the password is not correct";
        case RUN_DAMAGED: return L"damaged (the CRC or the size does not match)";
        case RUN_UNSUPPORTED: return L"stored in a way this program cannot read";
        case RUN_WRITE_FAILED: return L"could not be written";
        case RUN_NO_MEMORY: return L"not enough memory";
    }
    return L"failed";
}

/* ---------------------------------------------------------------- writing */

/* "\\?\" form of a folder, so long names work and nothing is reinterpreted. */
static wchar_t* long_folder(const wchar_t* folder) {
    /* Returns a new string the caller frees: the absolute path with '/' turned into '\', trailing
       separators dropped, and the prefix "\\?\", or "\\?\UNC\" for a share. For example, "C:\out\"
       gives "\\?\C:\out" and "\\srv\share" gives "\\?\UNC\srv\share". */
    DWORD n = GetFullPathNameW(folder, 0, NULL, NULL);
    if (n == 0) return NULL;
    wchar_t* full = (wchar_t*)calloc(n + 1, sizeof(wchar_t));
    if (!full) return NULL;
    GetFullPathNameW(folder, n + 1, full, NULL);
    /* The trim that follows stops at length 3, keeping the separator of a root such as "C:\". */
    size_t len = wcslen(full);
    while (len > 3 && (full[len - 1] == L'\\' || full[len - 1] == L'/')) full[--len] = 0;
    for (size_t i = 0; i < len; ++i)
        if (full[i] == L'/') full[i] = L'\\';
    wchar_t* r;
    if (wcsncmp(full, L"\\\\?\\", 4) == 0)
        r = wjoin(full, L"", L"");
    else if (full[0] == L'\\' && full[1] == L'\\')
        r = wjoin(L"\\\\?\\UNC", full + 1, L"");
    else
        r = wjoin(L"\\\\?\\", full, L"");
    free(full);
    /* A root's final '\' is dropped too, so "C:\" becomes "\\?\C:" and callers can append "\name"
       in the same way for every folder. */
    if (r && wcslen(r) > 0 && r[wcslen(r) - 1] == L'\\') r[wcslen(r) - 1] = 0;
    return r;
}

/* Creates path and its parents. Folders below `floor` (the chosen folder) must not
 * be links or junctions, which could lead the writing elsewhere. */
static int make_folders(wchar_t* path, size_t floor) {
    /* Cuts path with a 0 at each separator and restores it each time, so the caller's string is
       unchanged when the call returns. */
    size_t len = wcslen(path);
    size_t start = 4; /* after "\\?\" */
    if (wcsncmp(path, L"\\\\?\\UNC\\", 8) == 0) {
        start = 8;
        /* For a share, the server and share components are skipped: start ends just past the
           separator after the share name. */
        for (int seps = 0; start < len && seps < 2; ++start)
            if (path[start] == L'\\') ++seps;
    } else {
        /* For a drive path, the first component checked is the one just after "C:\". */
        start = 7; /* "\\?\C:\" */
    }
    /* Each prefix ending at a separator, and then the whole path, is created if absent, and each
       must be a folder afterward. */
    for (size_t i = start; i <= len; ++i) {
        if (i < len && path[i] != L'\\') continue;
        wchar_t keep = path[i];
        path[i] = 0;
        DWORD attr = GetFileAttributesW(path);
        if (attr == INVALID_FILE_ATTRIBUTES) {
            /* ERROR_ALREADY_EXISTS covers a folder created in the meantime; the attributes are
               read again in either case. */
            if (!CreateDirectoryW(path, NULL) && GetLastError() != ERROR_ALREADY_EXISTS) {
                path[i] = keep;
                return 0;
            }
            attr = GetFileAttributesW(path);
        }
        /* Below floor, a reparse point such as a symbolic link or junction fails the whole call.
           At or above floor, as with the chosen folder itself, one is allowed. */
        int ok = attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) &&
                 !(i > floor && (attr & FILE_ATTRIBUTE_REPARSE_POINT));
        path[i] = keep;
        if (!ok) return 0;
    }
    return 1;
}

static int write_sink(void* ctx, const uint8_t* data, size_t n) {
    DWORD done;
    return WriteFile((HANDLE)ctx, data, (DWORD)n, &done, NULL) && done == n ? 0 : 1;
}

static RunResult extract_entry(const Archive* a, const Entry* e, const wchar_t* folder,
                               const char* password) {
    /* path is folder + '\' + rel. floor is the chosen folder's length, so only the components from
       rel on are checked for links. */
    wchar_t* path = wjoin(folder, L"\\", e->rel);
    if (!path) return RUN_NO_MEMORY;
    size_t floor = wcslen(folder);
    if (e->is_dir) {
        RunResult r = make_folders(path, floor) ? RUN_OK : RUN_WRITE_FAILED;
        free(path);
        return r;
    }
    /* rel has at least one component, so this finds a separator at or after folder's end, and
       cutting there leaves the parent folder. */
    wchar_t* slash = wcsrchr(path, L'\\');
    *slash = 0;
    int have_parent = make_folders(path, floor);
    static unsigned counter;
    wchar_t tmp_name[64];
    /* The temporary name carries the process id and a counter. It sits in the target's own folder,
       so the final move stays on one volume. */
    swprintf(tmp_name, 64, L"\\~trimly-sfx-%lu-%u.tmp", (unsigned long)GetCurrentProcessId(),
             ++counter);
    wchar_t* tmp = wjoin(path, tmp_name, L"");
    *slash = L'\\';
    if (!have_parent || !tmp) {
        free(tmp);
        free(path);
        return have_parent ? RUN_NO_MEMORY : RUN_WRITE_FAILED;
    }
    /* CREATE_NEW never opens an existing file, and share mode 0 keeps others out while the file is
       written. */
    HANDLE h = CreateFileW(tmp, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    RunResult r = RUN_WRITE_FAILED;
    if (h != INVALID_HANDLE_VALUE) {
        r = run_entry(a, e, password, write_sink, h);
        FILETIME local, utc;
        /* The zip's local DOS time is converted to UTC and set as the last write time; a failure
           here does not fail the entry. */
        if (r == RUN_OK && DosDateTimeToFileTime(e->dosdate, e->dostime, &local) &&
            LocalFileTimeToFileTime(&local, &utc))
            SetFileTime(h, NULL, NULL, &utc);
        /* A failing close turns success into RUN_WRITE_FAILED. */
        if (!CloseHandle(h) && r == RUN_OK) r = RUN_WRITE_FAILED;
        /* Only a fully checked file replaces what is at its place. Write-through makes the move
           return only once it is done on disk. */
        if (r == RUN_OK &&
            !MoveFileExW(tmp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            r = RUN_WRITE_FAILED;
        /* On any failure the temporary file is deleted, so the entry's own name never holds a
           partial file. */
        if (r != RUN_OK) DeleteFileW(tmp);
    }
    free(tmp);
    free(path);
    return r;
}

/* ---------------------------------------------------------------- the work, shared */

typedef void (*Progress)(void* ctx, const wchar_t* what, size_t done, size_t total,
                         const wchar_t* name);
typedef void (*Problem)(void* ctx, const wchar_t* name, const wchar_t* why);

typedef struct {
    const Archive* archive;
    /* One flag per archive entry, in archive order. */
    const int* selected; /* NULL: all */
    const char* password;
    Progress progress;
    Problem problem;
    void* ctx;
    /* The first failure check_all met; extract_clicked asks for the password again when this is
       RUN_BAD_PASSWORD. */
    RunResult first_failure;
    size_t written;
} Job;

static int chosen(const Job* j, size_t i) {
    return !j->selected || j->selected[i];
}

/* Every chosen entry read to its end and its CRC compared; nothing is written. */
static int check_all(Job* j) {
    /* Counts the chosen entries first, so progress can show "n of total". */
    size_t total = 0, done = 0;
    int ok = 1;
    for (size_t i = 0; i < j->archive->count; ++i) total += chosen(j, i);
    for (size_t i = 0; i < j->archive->count; ++i) {
        const Entry* e = &j->archive->entries[i];
        if (!chosen(j, i)) continue;
        if (j->progress) j->progress(j->ctx, L"Checking", ++done, total, e->name);
        /* A refused name fails the check, but the loop goes on so that every bad name is reported. */
        if (!e->rel) {
            j->problem(j->ctx, e->name, L"refused: the name would leave the chosen folder");
            ok = 0;
            continue;
        }
        /* Folder entries have no data to verify. */
        if (e->is_dir) continue;
        RunResult r = run_entry(j->archive, e, j->password, discard, NULL);
        if (r != RUN_OK) {
            if (j->first_failure == RUN_OK) j->first_failure = r;
            j->problem(j->ctx, e->name, run_text(r));
            ok = 0;
            /* A password problem would repeat for every encrypted entry, so checking stops at the
               first one. */
            if (r == RUN_NEED_PASSWORD || r == RUN_BAD_PASSWORD) break;
        }
    }
    return ok;
}

/* Expects check_all to have passed for the same job, so every chosen entry has a rel. Entries
   still go on after a failure, and each one written is counted. */
static int extract_all(Job* j, const wchar_t* folder_arg) {
    wchar_t* folder = long_folder(folder_arg);
    /* floor is the whole folder, so the chosen folder and its parents may themselves be links. */
    if (!folder || !make_folders(folder, wcslen(folder))) {
        j->problem(j->ctx, folder_arg, L"the folder cannot be created");
        free(folder);
        return 0;
    }
    size_t total = 0, done = 0;
    int ok = 1;
    for (size_t i = 0; i < j->archive->count; ++i) total += chosen(j, i);
    for (size_t i = 0; i < j->archive->count; ++i) {
        const Entry* e = &j->archive->entries[i];
        if (!chosen(j, i)) continue;
        if (j->progress) j->progress(j->ctx, L"Extracting", ++done, total, e->name);
        RunResult r = extract_entry(j->archive, e, folder, j->password);
        if (r == RUN_OK) {
            ++j->written;
        } else {
            j->problem(j->ctx, e->name, run_text(r));
            ok = 0;
        }
    }
    free(folder);
    return ok;
}

/* ---------------------------------------------------------------- command line */

static void print_problem(void* ctx, const wchar_t* name, const wchar_t* why) {
    (void)ctx;
    complain(name, NULL);
    complain(L"  ", why);
}

/* Lists every entry, refused ones included, with its uncompressed size right-aligned in 12
   columns, for example "        1024  docs/a.txt". */
static int list_entries(const Archive* a) {
    for (size_t i = 0; i < a->count; ++i) {
        wchar_t size[32];
        swprintf(size, 32, L"%12llu  ", (unsigned long long)a->entries[i].usize);
        say(size, a->entries[i].name);
    }
    return TRIMLY_SFX_EXIT_OK;
}

static int run_unattended(const Archive* a, const wchar_t* folder, const char* password) {
    /* No progress callback and no selection, so every entry is included. */
    Job j = {a, NULL, password, NULL, print_problem, NULL, RUN_OK, 0};
    /* Fails before checking anything when some entry is encrypted and no password was given. */
    if (a->encrypted && !password) {
        complain(L"The archive is protected by a password; give it with /password.", NULL);
        return TRIMLY_SFX_EXIT_FAILED;
    }
    /* Everything is checked before the first byte is written, so a damaged package, or one with a
       wrong password, writes nothing. */
    if (!check_all(&j)) {
        complain(L"Nothing was extracted.", NULL);
        return TRIMLY_SFX_EXIT_FAILED;
    }
    int ok = extract_all(&j, folder);
    wchar_t line[64];
    /* The count is printed even when some entries failed to be written. */
    swprintf(line, 64, L"%llu item(s) extracted to ", (unsigned long long)j.written);
    say(line, folder);
    return ok ? TRIMLY_SFX_EXIT_OK : TRIMLY_SFX_EXIT_FAILED;
}

/* ---------------------------------------------------------------- the window */

enum {
    ID_LIST = 100,
    ID_FOLDER,
    ID_BROWSE,
    ID_ALL,
    ID_EXTRACT,
    ID_STATUS,
    ID_PASSWORD,
};

typedef struct {
    Archive* archive;
    HWND window, list, folder, status;
    HFONT font;
    /* Problem lines joined with CRLF for the next message box; gui_problem stops adding once this
       passes 2000 characters. */
    wchar_t* problems;
    /* Set once extraction succeeded; run_window's exit code depends on it. */
    int done;
} Gui;

static Gui g_gui;

/* Lets the window repaint during a long check or extraction on the same thread. The controls are
   disabled meanwhile, so no second click can start another run. */
static void pump(void) {
    MSG msg;
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

static void gui_progress(void* ctx, const wchar_t* what, size_t done, size_t total,
                         const wchar_t* name) {
    Gui* g = (Gui*)ctx;
    /* The 64 extra characters hold the verb and both counts. */
    wchar_t* line = (wchar_t*)malloc((wcslen(name) + 64) * sizeof(wchar_t));
    if (line) {
        swprintf(line, wcslen(name) + 64, L"%ls %llu of %llu: %ls", what,
                 (unsigned long long)done, (unsigned long long)total, name);
        SetWindowTextW(g->status, line);
        free(line);
    }
    pump();
}

static void gui_problem(void* ctx, const wchar_t* name, const wchar_t* why) {
    Gui* g = (Gui*)ctx;
    if (g->problems && wcslen(g->problems) > 2000) return;
    /* An empty start string is made when nothing is stored yet. If any allocation fails, the old
       text is kept and the new line is lost. */
    wchar_t* old = g->problems ? g->problems : wjoin(L"", L"", L"");
    wchar_t* line = wjoin(name, L": ", why);
    wchar_t* joined = old && line ? wjoin(old, line, L"\r\n") : NULL;
    free(line);
    if (joined) {
        free(old);
        g->problems = joined;
    } else {
        g->problems = old;
    }
}

/* Every child control takes g_gui.font, so the font must be set before any control is made. */
static HWND control(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int x,
                    int y, int w, int h, int id) {
    HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                             (HMENU)(INT_PTR)id, GetModuleHandleW(NULL), NULL);
    SendMessageW(c, WM_SETFONT, (WPARAM)g_gui.font, TRUE);
    return c;
}

/* ---- the password prompt: a small modal window */

typedef struct {
    HWND window, edit;
    int answered, ok;
    char* password;
} PasswordPrompt;

static LRESULT CALLBACK password_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    /* Null until WM_CREATE stores the pointer; messages before then fall through to
       DefWindowProcW. */
    PasswordPrompt* p = (PasswordPrompt*)GetWindowLongPtrW(w, GWLP_USERDATA);
    switch (msg) {
        case WM_CREATE: {
            CREATESTRUCTW* cs = (CREATESTRUCTW*)lp;
            p = (PasswordPrompt*)cs->lpCreateParams;
            SetWindowLongPtrW(w, GWLP_USERDATA, (LONG_PTR)p);
            control(w, L"STATIC", L"This archive is protected by a password. Password:", 0, 12,
                    12, 330, 20, -1);
            p->edit = control(w, L"EDIT", L"", WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL,
                              12, 36, 330, 24, ID_PASSWORD);
            control(w, L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 152, 72, 90, 26, IDOK);
            control(w, L"BUTTON", L"Cancel", WS_TABSTOP, 252, 72, 90, 26, IDCANCEL);
            SetFocus(p->edit);
            return 0;
        }
        case WM_COMMAND:
            if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
                p->ok = LOWORD(wp) == IDOK;
                if (p->ok) {
                    int n = GetWindowTextLengthW(p->edit);
                    wchar_t* buf = (wchar_t*)calloc((size_t)n + 1, sizeof(wchar_t));
                    if (buf) {
                        GetWindowTextW(p->edit, buf, n + 1);
                        /* Narrowed to UTF-8, the same form narrow gives a /auto password. The wide
                           copy is zeroed before it is freed. */
                        p->password = narrow(buf);
                        SecureZeroMemory(buf, (size_t)n * sizeof(wchar_t));
                        free(buf);
                    }
                }
                p->answered = 1;
                return 0;
            }
            break;
        case WM_CLOSE:
            /* Closing the prompt counts as Cancel, since ok stays 0. */
            p->answered = 1;
            return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

/* Runs its own message loop until the prompt is answered, with the owner disabled meanwhile.
   Returns a UTF-8 password the caller wipes and frees, or NULL on Cancel or close. */
static char* ask_password(HWND owner) {
    PasswordPrompt p = {0};
    WNDCLASSW wc = {0};
    wc.lpfnWndProc = password_proc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.hCursor = LoadCursor(NULL, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"TrimlySfxPassword";
    /* Registering again on a later prompt fails because the class already exists; the window then
       uses the class from the first registration. */
    RegisterClassW(&wc);
    RECT r;
    GetWindowRect(owner, &r);
    HWND w = CreateWindowExW(WS_EX_DLGMODALFRAME, wc.lpszClassName,
                             text_of(TRIMLY_SFX_PASSWORD_TITLE, title()),
                             WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, r.left + 60,
                             r.top + 80, 370, 150, owner, NULL, wc.hInstance, &p);
    if (!w) return NULL;
    EnableWindow(owner, FALSE);
    MSG msg;
    while (!p.answered && GetMessageW(&msg, NULL, 0, 0) > 0) {
        if (!IsDialogMessageW(w, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    EnableWindow(owner, TRUE);
    DestroyWindow(w);
    SetForegroundWindow(owner);
    /* On Cancel any password is dropped. With OK, an empty field gives an empty string, not NULL. */
    if (!p.ok) {
        free(p.password);
        return NULL;
    }
    return p.password;
}

static void browse(Gui* g) {
    BROWSEINFOW bi = {0};
    wchar_t name[MAX_PATH];
    bi.hwndOwner = g->window;
    bi.pszDisplayName = name;
    bi.lpszTitle = text_of(TRIMLY_SFX_FOLDER_CAPTION, L"Select Extract-to Path");
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    /* name receives only the display name. The path comes from the item list, which must be freed
       with CoTaskMemFree and needs the COM started in wWinMain. */
    PIDLIST_ABSOLUTE id = SHBrowseForFolderW(&bi);
    if (!id) return;
    wchar_t path[MAX_PATH];
    /* Only file-system folders can be chosen, so the item list normally yields a path. */
    if (SHGetPathFromIDListW(id, path)) SetWindowTextW(g->folder, path);
    CoTaskMemFree(id);
}

static void enable_controls(Gui* g, BOOL on) {
    int ids[] = {ID_LIST, ID_FOLDER, ID_BROWSE, ID_ALL, ID_EXTRACT, IDCANCEL};
    for (size_t i = 0; i < sizeof ids / sizeof ids[0]; ++i)
        EnableWindow(GetDlgItem(g->window, ids[i]), on);
}

/* Zeroes the password's bytes before freeing them; NULL is allowed. */
static void wipe_free(char* secret) {
    if (secret) SecureZeroMemory(secret, strlen(secret));
    free(secret);
}

static void extract_clicked(Gui* g) {
    Archive* a = g->archive;
    /* Selection flags are read from the list box, whose items are in archive order. */
    int* selected = (int*)calloc(a->count ? a->count : 1, sizeof(int));
    if (!selected) {
        MessageBoxW(g->window, text_of(TRIMLY_SFX_MEMORY_TEXT, L"Not enough memory."),
                    text_of(TRIMLY_SFX_MEMORY_TITLE, title()), MB_ICONERROR);
        return;
    }
    size_t picked = 0;
    int need_password = 0;
    for (size_t i = 0; i < a->count; ++i) {
        selected[i] = SendMessageW(g->list, LB_GETSEL, i, 0) > 0;
        picked += selected[i];
        /* The password is asked for only when some selected entry is encrypted. */
        if (selected[i] && (a->entries[i].flags & 1)) need_password = 1;
    }
    int n = GetWindowTextLengthW(g->folder);
    wchar_t* folder = (wchar_t*)calloc((size_t)n + 1, sizeof(wchar_t));
    if (folder) GetWindowTextW(g->folder, folder, n + 1);
    if (picked == 0 || !folder || !folder[0]) {
        MessageBoxW(g->window,
                    picked == 0 ? L"Select at least one item." : L"Choose the folder to extract to.",
                    title(), MB_ICONINFORMATION);
        free(selected);
        free(folder);
        return;
    }
    enable_controls(g, FALSE);
    char* password = NULL;
    Job j;
    int ok = 0, asked = 0;
    /* Asks for the password, checks every selected entry, and asks again after a wrong password.
       Cancel ends the loop with ok at 0 and password NULL, and any other failure ends it as well. */
    for (;;) {
        if (need_password) {
            wipe_free(password);
            if (asked)
                MessageBoxW(g->window, L"The password is not correct.", title(), MB_ICONWARNING);
            password = ask_password(g->window);
            asked = 1;
            if (!password) break;
        }
        free(g->problems);
        g->problems = NULL;
        Job fresh = {a, selected, password, gui_progress, gui_problem, g, RUN_OK, 0};
        j = fresh;
        ok = check_all(&j);
        if (ok || j.first_failure != RUN_BAD_PASSWORD) break;
    }
    /* Extraction starts only after every selected entry passed the check. */
    if (ok) ok = extract_all(&j, folder);
    wipe_free(password);
    SetWindowTextW(g->status, L"");
    if (ok) {
        wchar_t line[64];
        swprintf(line, 64, L"%llu item(s) were extracted to:\r\n", (unsigned long long)j.written);
        wchar_t* text = wjoin(line, folder, L"");
        MessageBoxW(g->window, text ? text : line, title(), MB_ICONINFORMATION);
        free(text);
        /* done makes run_window exit with success; destroying the window posts the quit message. */
        g->done = 1;
        DestroyWindow(g->window);
    } else if (password || !need_password) {
        /* Skipped when the user cancelled the password prompt, since both password and the check
           result are then empty. */
        const wchar_t* failure = text_of(
            TRIMLY_SFX_FAILURE_TEXT,
            L"The extraction process did not complete successfully.");
        wchar_t* text = g->problems ? wjoin(failure, L"\r\n\r\n", g->problems) : NULL;
        MessageBoxW(g->window, text ? text : failure, text_of(TRIMLY_SFX_FAILURE_TITLE, title()),
                    MB_ICONERROR);
        free(text);
    }
    if (!g->done) enable_controls(g, TRUE);
    free(selected);
    free(folder);
}

static LRESULT CALLBACK main_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    Gui* g = &g_gui;
    switch (msg) {
        case WM_COMMAND:
            switch (LOWORD(wp)) {
                case ID_BROWSE: browse(g); return 0;
                /* wParam TRUE with index -1 selects every item. */
                case ID_ALL: SendMessageW(g->list, LB_SETSEL, TRUE, -1); return 0;
                case ID_EXTRACT: extract_clicked(g); return 0;
                case IDCANCEL: DestroyWindow(w); return 0;
            }
            break;
        case WM_CLOSE: DestroyWindow(w); return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

/* Proposes the package's own path without its extension, so C:\dl\pkg.exe gives C:\dl\pkg. A dot
   before the last backslash, as in C:\a.b\pkg, is not treated as an extension. */
static wchar_t* default_folder(const wchar_t* self) {
    wchar_t* f = wjoin(self, L"", L"");
    if (!f) return NULL;
    wchar_t* dot = wcsrchr(f, L'.');
    wchar_t* slash = wcsrchr(f, L'\\');
    if (dot && (!slash || dot > slash)) *dot = 0;
    return f;
}

static int run_window(Archive* a, const wchar_t* self) {
    Gui* g = &g_gui;
    g->archive = a;
    NONCLIENTMETRICSW m = {0};
    m.cbSize = sizeof m;
    /* Uses the system message font, or the stock GUI font when the metrics are not available. */
    g->font = SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0)
                  ? CreateFontIndirectW(&m.lfMessageFont)
                  : (HFONT)GetStockObject(DEFAULT_GUI_FONT);
    const wchar_t* intro = text_of(TRIMLY_SFX_INTRO, L"");
    /* A non-empty intro text is shown first, and anything but OK ends the program with failure. */
    if (intro[0] &&
        MessageBoxW(NULL, intro, text_of(72401, title()), MB_OKCANCEL | MB_ICONINFORMATION) !=
            IDOK)
        return TRIMLY_SFX_EXIT_FAILED;
    /* Any refused name stops the whole package before the window appears, and the message lists
       each refused name. */
    if (a->refused) {
        for (size_t i = 0; i < a->count; ++i)
            if (!a->entries[i].rel)
                gui_problem(g, a->entries[i].name, L"the name would leave the chosen folder");
        wchar_t* text = wjoin(L"This package holds items whose names would leave the folder "
                              L"they are extracted to. Nothing was extracted.\r\n\r\n",
                              g->problems ? g->problems : L"", L"");
        MessageBoxW(NULL, text ? text : L"Nothing was extracted.",
                    text_of(TRIMLY_SFX_FAILURE_TITLE, title()), MB_ICONERROR);
        free(text);
        return TRIMLY_SFX_EXIT_FAILED;
    }
    WNDCLASSW wc = {0};
    wc.lpfnWndProc = main_proc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    wc.hCursor = LoadCursor(NULL, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"TrimlySfxWindow";
    RegisterClassW(&wc);
    RECT r = {0, 0, 500, 400};
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    AdjustWindowRect(&r, style, FALSE);
    g->window = CreateWindowExW(0, wc.lpszClassName, title(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                r.right - r.left, r.bottom - r.top, NULL, NULL, wc.hInstance, NULL);
    if (!g->window) return TRIMLY_SFX_EXIT_FAILED;
    control(g->window, L"STATIC",
            text_of(TRIMLY_SFX_LIST_PROMPT,
                    L"Please select from the list below any item(s) you want to extract."),
            0, 12, 10, 476, 52, -1);
    g->list = control(g->window, L"LISTBOX", L"",
                      WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT,
                      12, 66, 476, 210, ID_LIST);
    for (size_t i = 0; i < a->count; ++i)
        SendMessageW(g->list, LB_ADDSTRING, 0, (LPARAM)a->entries[i].name);
    /* Every item starts out selected. */
    SendMessageW(g->list, LB_SETSEL, TRUE, -1);
    control(g->window, L"STATIC", L"Extract-to Path:", 0, 12, 288, 476, 18, -1);
    wchar_t* folder = default_folder(self);
    g->folder = control(g->window, L"EDIT", folder ? folder : L"",
                        WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 12, 308, 380, 24, ID_FOLDER);
    free(folder);
    control(g->window, L"BUTTON", L"Browse...", WS_TABSTOP, 398, 308, 90, 24, ID_BROWSE);
    g->status = control(g->window, L"STATIC", L"", SS_LEFTNOWORDWRAP, 12, 338, 476, 18, ID_STATUS);
    control(g->window, L"BUTTON", L"Select All", WS_TABSTOP, 12, 362, 100, 28, ID_ALL);
    control(g->window, L"BUTTON", L"Extract Item(s)", WS_TABSTOP | BS_DEFPUSHBUTTON, 268, 362,
            120, 28, ID_EXTRACT);
    control(g->window, L"BUTTON", L"Cancel", WS_TABSTOP, 394, 362, 94, 28, IDCANCEL);
    ShowWindow(g->window, SW_SHOWNORMAL);
    SetFocus(GetDlgItem(g->window, ID_EXTRACT));
    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        /* IsDialogMessageW gives Tab navigation and Enter on the default button. */
        if (!IsDialogMessageW(g->window, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return g->done ? TRIMLY_SFX_EXIT_OK : TRIMLY_SFX_EXIT_FAILED;
}

/* ---------------------------------------------------------------- start */

static wchar_t* own_path(void) {
    /* The buffer doubles from MAX_PATH until the path fits. A result equal to cap means the path
       was cut off, and once cap passes 32768 characters the function gives up. */
    DWORD cap = MAX_PATH;
    for (;;) {
        wchar_t* p = (wchar_t*)malloc(cap * sizeof(wchar_t));
        if (!p) return NULL;
        DWORD n = GetModuleFileNameW(NULL, p, cap);
        if (n > 0 && n < cap) return p;
        free(p);
        if (n == 0 || cap > 32768) return NULL;
        cap *= 2;
    }
}

/* With the window mode the message goes to a message box, otherwise to standard error. */
static void tell(int gui, const wchar_t* text) {
    if (gui)
        MessageBoxW(NULL, text, text_of(TRIMLY_SFX_FAILURE_TITLE, title()), MB_ICONERROR);
    else
        complain(text, NULL);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR line, int show) {
    (void)instance;
    (void)previous;
    (void)line;
    (void)show;
    /* The CRC table must be set before run_entry decrypts anything. */
    g_crc_table = get_crc_table();
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const wchar_t* folder = NULL;
    const wchar_t* password_arg = NULL;
    /* usage stays set when the command line cannot be split. */
    int list = 0, usage = !argv;
    for (int i = 1; argv && i < argc; ++i) {
        /* /auto or /password as the last argument has no value and falls through to the usage
           case. */
        if (_wcsicmp(argv[i], L"/auto") == 0 && i + 1 < argc)
            folder = argv[++i];
        else if (_wcsicmp(argv[i], L"/password") == 0 && i + 1 < argc)
            password_arg = argv[++i];
        else if (_wcsicmp(argv[i], L"/list") == 0)
            list = 1;
        else
            usage = 1;
    }
    /* /list together with /auto is a usage error. /password without /auto is accepted and then not
       used. */
    if (usage || (list && folder)) {
        complain(L"Usage: PACKAGE.exe [/auto FOLDER [/password TEXT] | /list]", NULL);
        return TRIMLY_SFX_EXIT_USAGE;
    }
    int gui = !folder && !list;
    if (gui) {
        /* COM is started only for the window, whose folder browser needs it. */
        CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    }
    wchar_t* self = own_path();
    /* FILE_SHARE_DELETE lets the package be renamed or deleted while it runs. */
    HANDLE file = self ? CreateFileW(self, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL,
                                     OPEN_EXISTING, 0, NULL)
                       : INVALID_HANDLE_VALUE;
    LARGE_INTEGER size = {0};
    HANDLE mapping = NULL;
    Archive a;
    memset(&a, 0, sizeof a);
    /* An empty file cannot be mapped, so the size must be above 0. */
    if (file != INVALID_HANDLE_VALUE && GetFileSizeEx(file, &size) && size.QuadPart > 0)
        mapping = CreateFileMappingW(file, NULL, PAGE_READONLY, 0, 0, NULL);
    if (mapping) a.base = (const uint8_t*)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (!a.base) {
        tell(gui, L"This program cannot read its own file.");
        return TRIMLY_SFX_EXIT_FAILED;
    }
    a.size = (uint64_t)size.QuadPart;
    /* Texts are read only when the image end lies inside the file; otherwise every text uses its
       default. */
    uint64_t end = image_end(a.base, a.size);
    if (end && end < a.size) load_texts(a.base + end, a.size - end);
    LoadResult lr = load_archive(&a);
    if (lr != LOAD_OK) {
        tell(gui, lr == LOAD_NO_MEMORY ? text_of(TRIMLY_SFX_MEMORY_TEXT, L"Not enough memory.")
                  : lr == LOAD_DAMAGED ? L"The archive in this package is damaged."
                                       : L"This program holds no archive.");
        return TRIMLY_SFX_EXIT_FAILED;
    }
    /* /list reads only the directory: nothing is checked or written. */
    if (list) return list_entries(&a);
    if (folder) {
        /* The command-line password is narrowed to UTF-8, as the prompt's is, and wiped after use. */
        char* password = password_arg ? narrow(password_arg) : NULL;
        int rc = run_unattended(&a, folder, password);
        wipe_free(password);
        return rc;
    }
    return run_window(&a, self);
}
