/* File-name parsing: cuts names into directory, base name, frame number and
 * extension, and lists directories with numbered files folded into one entry.
 * Plain C; allocates with malloc/free and never throws. */
#ifndef ZYL_TARO_H
#define ZYL_TARO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    /* Booleans are bytes holding 1 or 0. */

    /* The lengths of the four consecutive pieces of a name. */
    typedef struct
    {
        uint16_t directory;
        uint16_t base;
        uint16_t number;
        uint16_t extension;
    } taroFileNameSizes;

    void taroFileNameSizesInit(taroFileNameSizes*);

    /* Parses at most max characters of the name and returns how many were parsed.
     * Only the parts found are written, so the record must be cleared first. */
    uint16_t taroFileNameParseSizes(const char* name, taroFileNameSizes*, size_t max);

    uint8_t taroFileNameSizesCompare(const taroFileNameSizes*, const taroFileNameSizes*);

    /* The four pieces as heap strings, owned by the record. */
    typedef struct
    {
        char* directory;
        char* base;
        char* number;
        char* extension;
    } taroFileName;

    void taroFileNameInit(taroFileName*);
    void taroFileNameDel(taroFileName*);
    void taroFileNameSplit(const char* name, taroFileName*, size_t max);
    uint8_t taroFileNameSplit2(const char* name, const taroFileNameSizes*, taroFileName*);

    /* Whether two names belong to one frame sequence. */
    uint8_t taroFileNameMatch(const char* a, const taroFileNameSizes* aSizes, const char* b,
                              const taroFileNameSizes* bSizes);

    typedef struct taroDirEntry
    {
        char* directory;
        char* base;
        char* number;
        char* extension;
        int64_t firstFrame;
        int64_t lastFrame;
        uint8_t zeroFilled;
        uint8_t numberWidth;
        struct taroDirEntry* next;
    } taroDirEntry;

    typedef struct
    {
        uint8_t listDotEntries;
        uint8_t listHidden;
        uint8_t groupSequences;
    } taroDirOptions;

    void taroDirEntryInit(taroDirEntry*);
    void taroDirEntryDel(taroDirEntry*);
    void taroDirOptionsInit(taroDirOptions*);

    /* Writes the display text of an entry (at most size - 1 characters). */
    void taroDirEntryToString(const taroDirEntry*, char* buffer, uint8_t withPath, size_t size);

    /* Lists a directory in the order it is read; null options mean the defaults.
     * The error flag, when given, is set on failure and never cleared. */
    taroDirEntry* taroDirList(const char* path, const taroDirOptions*, uint8_t* error);
    void taroDirListDel(taroDirEntry*);

#ifdef __cplusplus
}
#endif

#endif
