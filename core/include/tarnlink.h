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

/* Reads the configuration file, builds the service and starts it. Returns 0
 * when every enabled address was bound, -1 when any could not be (the
 * listeners that did bind keep serving). A service already running is
 * replaced, not stopped. Both arguments are ignored. */
TARNLINK_EXPORT int TarnlinkStart(int reserved1, int reserved2);

/* Stops the running service; returns when it has stopped, at once when none
 * runs. */
TARNLINK_EXPORT void TarnlinkStop(void);

/* The connected instances as a JSON array; "[]" when no service runs or
 * nothing is connected. */
TARNLINK_EXPORT char* TarnlinkGetInstancesJSON(void);

/* The buffered core log lines, oldest first, as a JSON array of strings;
 * "[]" when the buffer is empty. */
TARNLINK_EXPORT char* TarnlinkGetLogsJSON(void);

/* Releases a string returned by this interface; a null pointer does nothing. */
TARNLINK_EXPORT void TarnlinkFreeString(char* text);

#ifdef __cplusplus
}
#endif

#endif /* TARNLINK_H */
