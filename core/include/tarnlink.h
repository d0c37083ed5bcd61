/*
 * Tarnlink: the C interface of the Orvanta service core.
 *
 * Every string returned here is a fresh, NUL-terminated UTF-8 copy allocated
 * with the C allocator; the caller owns it and releases it exactly once with
 * TarnlinkFreeString. The functions never return a null pointer.
 */
#ifndef TARNLINK_H
#define TARNLINK_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define TARNLINK_EXPORT __attribute__((visibility("default")))
#else
#define TARNLINK_EXPORT
#endif

/* The buffered core log lines, oldest first, as a JSON array of strings;
 * "[]" when the buffer is empty. */
TARNLINK_EXPORT char* TarnlinkGetLogsJSON(void);

/* Releases a string returned by this interface; a null pointer does nothing. */
TARNLINK_EXPORT void TarnlinkFreeString(char* text);

#ifdef __cplusplus
}
#endif

#endif /* TARNLINK_H */
