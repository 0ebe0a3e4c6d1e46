/*
 * Helpers that read a device server's reply text: the status letter becomes a Win32 code, the
 * trailing "|hex" suffix is parsed to tie a reply to its request's sequence, and the text after
 * the letter is converted into the request's output.
 */
#include "applet/ds/ds_reply.h"

#include "applet/common/value_conversion.h"

#include <cctype>

DWORD ReplyLetterCode(char letter) {
    switch (std::toupper(static_cast<unsigned char>(letter))) {
    case 'A':
        return ERROR_SUCCESS;
    case 'C':
        return ERROR_INVALID_PARAMETER;
    case 'D':
        return ERROR_ACCESS_DENIED;
    case 'F':
        return ERROR_INVALID_DATA;
    case 'R':
        return ERROR_SHARING_VIOLATION;
    default:
        return ERROR_GEN_FAILURE;
    }
}

int FindSequenceSuffix(const CString& text, unsigned* sequence) {
    int bar = text.ReverseFind('|');
    if (bar < 0)
        return -1;
    // Example: in "A12|1f" the bar is at 3 and the length is 6, so there are 2 digits. At most 8
    // digits keeps the value within 32 bits.
    int digits = text.GetLength() - bar - 1;
    if (digits < 1 || digits > 8)
        return -1;
    unsigned value = 0;
    for (int index = bar + 1; index < text.GetLength(); ++index) {
        char character = text[index];
        if (!std::isxdigit(static_cast<unsigned char>(character)))
            return -1;
        value =
            value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(character))
                                                   ? character - '0'
                                                   : std::tolower(character) - 'a' + 10);
    }
    *sequence = value;
    return bar;
}

BOOL MatchReplySequence(CString* text, int sequence) {
    if (text->IsEmpty())
        return FALSE;
    unsigned found = 0;
    int suffix = FindSequenceSuffix(*text, &found);
    if (static_cast<int>(found) != sequence)
        return FALSE;
    // Only a suffix that was found is cut, so "A5|2a" matching sequence 42 becomes "A5".
    if (suffix >= 0)
        *text = text->Left(suffix);
    return TRUE;
}

BOOL StoreReplyData(DSRequest* request, const CString& reply) {
    if (request->output == nullptr || request->outputType == 0)
        return TRUE;
    // Mid(1) drops the status letter, so a reply that is only a letter gives empty data.
    CString data = reply.Mid(1);
    if (CfgTypeCode(request->outputType) == CFG_STRING) {
        *static_cast<CString*>(request->output) = data;
        return TRUE;
    }
    return ValueFromText(data, request->output, request->outputType);
}
