/*
 * Cuts file names into directory, base, number and extension, and lists a directory with the
 * numbered files of one sequence folded into one entry. Parsing yields lengths, not strings: the
 * pieces lie one after another, so adding up lengths gives the start of the next piece, and
 * splitting, matching and number reading all rest on that. taroDirList reads the directory into a
 * private list, widening an entry's frame range when a matching name turns up, then turns that
 * list into the public one. A failure after the directory opens leaves a shorter list, which the
 * caller still has to free.
 */
#include <zylCore/taro/taro.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The longest name that a directory listing parses. */
#define TARO_NAME_MAX 4096

/* On this platform only the slash separates folders: a backslash is an
 * ordinary character of a file name. */
static int _taroIsSeparator(char c)
{
    return '/' == c;
}

static int _taroIsDigit(char c)
{
    /* Holds for a negative char too, a value that isdigit() must not be given. */
    return c >= '0' && c <= '9';
}

static int _taroIsNumberChar(char c)
{
    /* Besides digits this takes '#', ',' and '-', so that a text such as "1-10" or "1,3" stays in
       one piece. */
    return _taroIsDigit(c) || '#' == c || ',' == c || '-' == c;
}

/* A new NUL-terminated copy of the first size bytes, or null. */
static char* _taroCopy(const char* in, size_t size)
{
    /* A size of 0 still allocates one byte and gives an empty string, so a null result means a
       failed allocation. */
    char* out = (char*)malloc(size + 1);
    if (out)
    {
        memcpy(out, in, size);
        out[size] = 0;
    }
    return out;
}

void taroFileNameSizesInit(taroFileNameSizes* sizes)
{
    sizes->directory = 0;
    sizes->base = 0;
    sizes->number = 0;
    sizes->extension = 0;
}

/* One forward scan notes the last slash and the last dot; the pieces are then worked out from the
   end. "dir/shot.0010.exr" gives directory 4, base 5 ("shot."), number 4 and extension 4 with its
   dot, which add up to the 17 characters returned. A null or empty name, or a max of 0, returns 0
   and leaves the record alone. */
uint16_t taroFileNameParseSizes(const char* name, taroFileNameSizes* sizes, size_t max)
{
    size_t count = 0;
    size_t separator = 0;
    size_t dot = 0;
    int hasSeparator = 0;
    int hasDot = 0;
    size_t nameEnd = 0;
    size_t last = 0;
    size_t start = 0;

    if (!name || !name[0] || 0 == max)
    {
        return 0;
    }
    /* The lengths are 16-bit: parsing more would make them wrap. */
    if (max > UINT16_MAX)
    {
        max = UINT16_MAX;
    }

    for (; name[count] && count < max; ++count)
    {
        if (_taroIsSeparator(name[count]))
        {
            separator = count;
            hasSeparator = 1;
        }
        else if ('.' == name[count])
        {
            dot = count;
            hasDot = 1;
        }
    }

    if (hasSeparator)
    {
        /* The slash counts as part of the directory, so a name that ends in one has an empty base. */
        sizes->directory = (uint16_t)(separator + 1);
    }

    /* A dot that opens the name (".bashrc", "dir/.hidden") starts no extension. */
    nameEnd = count;
    /* A dot inside a folder name fails this test as well: "a.b/c" has no extension. */
    if (hasDot && dot > 0 && (!hasSeparator || dot > separator + 1))
    {
        sizes->extension = (uint16_t)(count - dot);
        nameEnd = dot;
    }

    /* At least one character was parsed and an accepted dot is not the first one, so nameEnd is 1
       or more and this cannot wrap. */
    last = nameEnd - 1;
    /* A number has to end in a digit or '#': "take-" is all base. */
    if (!_taroIsDigit(name[last]) && name[last] != '#')
    {
        sizes->base = (uint16_t)(last + 1 - sizes->directory);
        return (uint16_t)count;
    }

    start = last;
    /* A slash is no number character, so the walk cannot enter the directory; start > 0 stops it
       for a name that is a number from its first character. */
    while (start > 0 && _taroIsNumberChar(name[start - 1]))
    {
        --start;
    }
    /* A leading separator of the number ("shot-1-10") belongs to the base name. */
    if (',' == name[start] || '-' == name[start])
    {
        /* The number ends in a digit or '#', so at least one character is left after this step.
           For "shot-1-10" start moves from 4 to 5, which gives the base "shot-" and the number
           "1-10". */
        ++start;
    }
    sizes->number = (uint16_t)(last + 1 - start);
    sizes->base = (uint16_t)(start - sizes->directory);
    return (uint16_t)count;
}

/* Compares the lengths alone: "a1.exr" and "b2.exr" count as equal. */
uint8_t taroFileNameSizesCompare(const taroFileNameSizes* a, const taroFileNameSizes* b)
{
    return a->directory == b->directory && a->base == b->base && a->number == b->number &&
           a->extension == b->extension;
}

void taroFileNameInit(taroFileName* fileName)
{
    fileName->directory = NULL;
    fileName->base = NULL;
    fileName->number = NULL;
    fileName->extension = NULL;
}

/* Resetting the pointers makes a second call harmless, as free() accepts null. A record that was
   never initialised must not come here. */
void taroFileNameDel(taroFileName* fileName)
{
    free(fileName->directory);
    free(fileName->base);
    free(fileName->number);
    free(fileName->extension);
    taroFileNameInit(fileName);
}

/* Reports no failure itself: in a record that was initialised beforehand, a piece that could not
   be allocated is still null. */
void taroFileNameSplit(const char* name, taroFileName* fileName, size_t max)
{
    taroFileNameSizes sizes;
    taroFileNameSizesInit(&sizes);
    taroFileNameParseSizes(name, &sizes, max);
    taroFileNameSplit2(name, &sizes, fileName);
}

/* Copies the pieces in order, moving p past each one. The record must be initialised and hold no
   strings: old pointers are overwritten without being freed, and after a failure the pieces not
   reached keep what they held. Those already copied stay in the record, for the caller to release
   with taroFileNameDel. */
uint8_t taroFileNameSplit2(const char* name, const taroFileNameSizes* sizes, taroFileName* fileName)
{
    const char* p = name;
    if (!(fileName->directory = _taroCopy(p, sizes->directory)))
    {
        return 0;
    }
    p += sizes->directory;
    if (!(fileName->base = _taroCopy(p, sizes->base)))
    {
        return 0;
    }
    p += sizes->base;
    if (!(fileName->number = _taroCopy(p, sizes->number)))
    {
        return 0;
    }
    p += sizes->number;
    if (!(fileName->extension = _taroCopy(p, sizes->extension)))
    {
        return 0;
    }
    return 1;
}

/* Names match when everything but the number is the same, byte for byte. The numbers may differ in
   length, so "a.9.exr" and "a.10.exr" match; a name without a number matches nothing, not even
   itself. */
uint8_t taroFileNameMatch(const char* a, const taroFileNameSizes* aSizes, const char* b,
                          const taroFileNameSizes* bSizes)
{
    const size_t prefix = (size_t)aSizes->directory + aSizes->base;
    /* Equal lengths are a precondition of the memcmp calls below, which read the same count of
       bytes from both names. */
    if (aSizes->directory != bSizes->directory || aSizes->base != bSizes->base || 0 == aSizes->number ||
        0 == bSizes->number || aSizes->extension != bSizes->extension)
    {
        return 0;
    }
    if (memcmp(a, b, prefix) != 0)
    {
        return 0;
    }
    /* Each extension is looked up behind its own number, since the two may start at different
       offsets. */
    return 0 == memcmp(a + prefix + aSizes->number, b + prefix + bSizes->number, aSizes->extension);
}

void taroDirEntryInit(taroDirEntry* entry)
{
    entry->directory = NULL;
    entry->base = NULL;
    entry->number = NULL;
    entry->extension = NULL;
    entry->firstFrame = 0;
    entry->lastFrame = 0;
    entry->zeroFilled = 0;
    entry->numberWidth = 0;
    entry->next = NULL;
}

/* Frees the strings, not the entry itself or its successors. It clears next, so a walk over a list
   must read that first. */
void taroDirEntryDel(taroDirEntry* entry)
{
    free(entry->directory);
    free(entry->base);
    free(entry->number);
    free(entry->extension);
    entry->directory = NULL;
    entry->base = NULL;
    entry->number = NULL;
    entry->extension = NULL;
    entry->next = NULL;
}

/* By default sequences are grouped and names that begin with a dot are left out. */
void taroDirOptionsInit(taroDirOptions* options)
{
    options->listDotEntries = 0;
    options->listHidden = 0;
    options->groupSequences = 1;
}

/* One file of a listing while it is being read. */
typedef struct _taroWorkEntry
{
    /* Owned. For a sequence this is the name of the first file read, against which later names are
       matched. */
    char* name;
    taroFileNameSizes sizes;
    /* The range of frames met so far; a file without a number leaves both ends at 0. */
    int64_t firstFrame;
    int64_t lastFrame;
    uint8_t zeroFilled;
    uint8_t numberWidth;
    struct _taroWorkEntry* next;
} _taroWorkEntry;

/* The frame of a number text, narrowed to 32 bits, and whether it is zero-filled. */
static int64_t _taroParseNumber(const char* number, size_t size, uint8_t* zeroFilled)
{
    char buffer[TARO_NAME_MAX + 1];
    if (size > TARO_NAME_MAX)
    {
        size = TARO_NAME_MAX;
    }
    memcpy(buffer, number, size);
    /* The terminator also lets the next test look at buffer[1] when the number has one character:
       "0" is not zero-filled, "01" is. */
    buffer[size] = 0;
    *zeroFilled = '0' == buffer[0] && (_taroIsDigit(buffer[1]) || '#' == buffer[1]);
    /* strtol stops at the first character that does not fit, so "1-10" gives 1 and "#" gives 0. */
    return (int32_t)strtol(buffer, NULL, 10);
}

static uint8_t _taroNumberWidth(size_t size)
{
    /* Saturates instead of wrapping: a width of 256 would otherwise become 0. */
    return size > 255 ? 255 : (uint8_t)size;
}

/* The sizes must come from parsing this same name. On failure nothing stays allocated. */
static _taroWorkEntry* _taroDirEntryCreate(const char* name, size_t length, const taroFileNameSizes* sizes)
{
    _taroWorkEntry* out = (_taroWorkEntry*)malloc(sizeof(_taroWorkEntry));
    if (!out)
    {
        return NULL;
    }
    if (!(out->name = _taroCopy(name, length)))
    {
        free(out);
        return NULL;
    }
    out->sizes = *sizes;
    out->firstFrame = 0;
    out->lastFrame = 0;
    out->zeroFilled = 0;
    out->numberWidth = 0;
    if (sizes->number)
    {
        /* Both ends start at the file's own frame; later matches spread them. */
        out->firstFrame = out->lastFrame =
            _taroParseNumber(name + sizes->directory + sizes->base, sizes->number, &out->zeroFilled);
        out->numberWidth = _taroNumberWidth(sizes->number);
    }
    out->next = NULL;
    return out;
}

static void _taroWorkListDel(_taroWorkEntry* list)
{
    while (list)
    {
        _taroWorkEntry* next = list->next;
        free(list->name);
        free(list);
        list = next;
    }
}

/* A failed opendir and a listing without entries both return null, so the error flag is what tells
   them apart. The files "shot.1.exr", "shot.3.exr" and "shot.2.exr" become one entry with the
   frames 1 to 3; without the last file the range would be the same, as gaps are not recorded. */
taroDirEntry* taroDirList(const char* path, const taroDirOptions* options, uint8_t* error)
{
    taroDirOptions defaults;
    DIR* dir = NULL;
    struct dirent* de = NULL;
    _taroWorkEntry* work = NULL;
    _taroWorkEntry* workTail = NULL;
    _taroWorkEntry* w = NULL;
    taroDirEntry* out = NULL;
    taroDirEntry* outTail = NULL;

    if (!options)
    {
        taroDirOptionsInit(&defaults);
        options = &defaults;
    }
    if (!(dir = opendir(path)))
    {
        if (error)
        {
            *error = 1;
        }
        return NULL;
    }

    while ((de = readdir(dir)))
    {
        const char* name = de->d_name;
        taroFileNameSizes sizes;
        uint16_t length = 0;
        _taroWorkEntry* match = NULL;

        taroFileNameSizesInit(&sizes);
        length = taroFileNameParseSizes(name, &sizes, TARO_NAME_MAX);
        if (!options->listDotEntries &&
            ((1 == length && '.' == name[0]) || (2 == length && '.' == name[0] && '.' == name[1])))
        {
            continue;
        }
        /* "." and ".." begin with a dot too, so listing them takes both options. */
        if (!options->listHidden && sizes.base > 0 && '.' == name[sizes.directory])
        {
            continue;
        }

        if (work && options->groupSequences && sizes.number)
        {
            /* Searches from the front and stops at the first match. The time grows with the number
               of files times the number of entries so far. */
            for (w = work; w; w = w->next)
            {
                if (taroFileNameMatch(w->name, &w->sizes, name, &sizes))
                {
                    match = w;
                    break;
                }
            }
        }
        if (match)
        {
            const int64_t frame =
                _taroParseNumber(name + sizes.directory + sizes.base, sizes.number, &match->zeroFilled);
            const uint8_t width = _taroNumberWidth(sizes.number);
            if (frame < match->firstFrame)
            {
                match->firstFrame = frame;
            }
            if (frame > match->lastFrame)
            {
                match->lastFrame = frame;
            }
            /* The widest number wins: "9" and "10" leave a width of 2. */
            if (width > match->numberWidth)
            {
                match->numberWidth = width;
            }
            /* The existing entry has taken in the file, so no new one is made. */
            continue;
        }

        if (!(w = _taroDirEntryCreate(name, length, &sizes)))
        {
            if (error)
            {
                *error = 1;
            }
            /* Leaves the loop, not the function: the directory still has to be closed, and the
               entries read so far are converted and returned. */
            break;
        }
        if (workTail)
        {
            workTail->next = w;
        }
        else
        {
            work = w;
        }
        /* The tail pointer keeps the reading order without walking the list for each append. */
        workTail = w;
    }
    closedir(dir);

    /* The public entries get their own copies of the strings, so the whole work list can be freed
       afterwards. */
    for (w = work; w; w = w->next)
    {
        taroDirEntry* entry = (taroDirEntry*)malloc(sizeof(taroDirEntry));
        taroFileName fileName;
        uint8_t split = 0;
        if (!entry)
        {
            if (error)
            {
                *error = 1;
            }
            break;
        }
        taroDirEntryInit(entry);
        /* A split that fails leaves the later pieces untouched, so they have to be null
           beforehand. */
        taroFileNameInit(&fileName);
        split = taroFileNameSplit2(w->name, &w->sizes, &fileName);
        entry->directory = fileName.directory;
        entry->base = fileName.base;
        entry->number = fileName.number;
        entry->extension = fileName.extension;
        entry->firstFrame = w->firstFrame;
        entry->lastFrame = w->lastFrame;
        entry->zeroFilled = w->zeroFilled;
        entry->numberWidth = w->numberWidth;
        /* The entry is linked before the split result is checked, so that a partly filled one is
           freed along with the list. */
        if (outTail)
        {
            outTail->next = entry;
        }
        else
        {
            out = entry;
        }
        outTail = entry;
        if (!split)
        {
            if (error)
            {
                *error = 1;
            }
            break;
        }
    }

    _taroWorkListDel(work);
    return out;
}

void taroDirListDel(taroDirEntry* list)
{
    while (list)
    {
        /* Saved first because taroDirEntryDel clears next. */
        taroDirEntry* next = list->next;
        taroDirEntryDel(list);
        free(list);
        list = next;
    }
}

/* The base "shot.", width 4, frames 1 to 10 and the extension ".exr" give "shot.0001-0010.exr"; a
   single frame gives "shot.0001.exr". snprintf cuts a text that is too long and still terminates
   it. */
void taroDirEntryToString(const taroDirEntry* entry, char* buffer, uint8_t withPath, size_t size)
{
    /* The width goes in as an argument ("%0*d"), so that every width up to 255
     * gives a valid format. */
    const int width = entry->numberWidth;
    const int first = (int)(int32_t)entry->firstFrame;
    const int last = (int)(int32_t)entry->lastFrame;

    if (!buffer || 0 == size)
    {
        return;
    }
    buffer[0] = 0;
    /* An entry whose split failed has null pieces, which must not reach "%s"; its text stays
       empty. The directory matters just when it is printed. */
    if (!entry->base || !entry->number || !entry->extension || (withPath && !entry->directory))
    {
        return;
    }

    if (withPath)
    {
        /* An empty number text marks a file without a number; its frames are a mere 0 and are not
           printed. */
        if (!entry->number[0])
        {
            snprintf(buffer, size, "%s%s%s", entry->directory, entry->base, entry->extension);
        }
        else if (first == last)
        {
            snprintf(buffer, size, "%s%s%0*d%s", entry->directory, entry->base, width, first,
                     entry->extension);
        }
        else
        {
            snprintf(buffer, size, "%s%s%0*d-%0*d%s", entry->directory, entry->base, width, first, width,
                     last, entry->extension);
        }
    }
    else
    {
        if (!entry->number[0])
        {
            snprintf(buffer, size, "%s%s", entry->base, entry->extension);
        }
        else if (first == last)
        {
            snprintf(buffer, size, "%s%0*d%s", entry->base, width, first, entry->extension);
        }
        else
        {
            snprintf(buffer, size, "%s%0*d-%0*d%s", entry->base, width, first, width, last, entry->extension);
        }
    }
}
