#pragma once
// Reading a device server's reply text: its status letter, its sequence suffix and its data
// as a request's output. The exchange (CDSExchange) matches and completes its requests with
// these; they take the text as the transport delivered it and keep no state.

#include "applet/ds/ds_request.h"

// The Win32 code of a reply's status letter, without case: A success (0), C invalid value
// (87), D access denied (5), F failed (13), R serial programming session in progress (32),
// any other 31.
DWORD ReplyLetterCode(char letter);

// The sequence suffix of a reply: the last "|" followed by 1 to 8 hexadecimal digits up to
// the end. Returns its position (-1 when there is none) and the number.
int FindSequenceSuffix(const CString& text, unsigned* sequence);

// Whether a reply answers the request of `sequence` (0: one sent without a suffix): its suffix
// must carry that number, and a reply without one counts as 0. The suffix is cut from a reply
// that answers; an empty text never does.
BOOL MatchReplySequence(CString* text, int sequence);

// The reply's data (without the letter) into the request's output, by its type word; FALSE,
// with the output unchanged, when the text does not read as that type.
BOOL StoreReplyData(DSRequest* request, const CString& reply);
