/* The printer library's six entry points, as the bench calls them.
 *
 * Any build of librd64kv32.so that exports these six symbols with C linkage
 * can stand in for ours (LD_LIBRARY_PATH). Integers are signed 32-bit; texts
 * are NUL-terminated, in code page 1252. Calls come from one thread, one at a
 * time, in the order IniPortaStr, FormataTX, Status_Rd64KV, Le_Variaveis,
 * FechaPorta for an exchange; Retorna_ASCII stands alone.
 *
 * One port is open at a time, for the whole process. What goes over the line
 * is told in docs/protocol.md.
 *
 * Settings come from the library's own environment variables, read each time
 * IniPortaStr opens a port (times in milliseconds, 1 to 3600000):
 *
 *   RD64KV32_COM1 .. RD64KV32_COM4
 *       The device behind "COM1" .. "COM4"; by default /dev/ttyS0 .. /dev/ttyS3.
 *       Name a USB adapter (/dev/ttyUSB0) or a pseudo-terminal here.
 *   RD64KV32_BAUD             line speed, default 9600 (1200 to 230400).
 *   RD64KV32_FRAMING          data bits, parity (N, E, O), stop bits; default 8N1.
 *   RD64KV32_FLOW             "none" (default) or "rtscts".
 *   RD64KV32_WRITE_TIMEOUT_MS longest the port may refuse every byte while a
 *                             frame is sent, default 2000.
 *   RD64KV32_ACK_TIMEOUT_MS   wait for ACK or NAK once the frame has left the
 *                             port, default 2000.
 *   RD64KV32_ANSWER_TIMEOUT_MS wait for the answer's first byte after the ACK
 *                             or NAK, default 5000.
 *   RD64KV32_BYTE_TIMEOUT_MS  longest gap between two bytes of an answer,
 *                             default 500.
 *   RD64KV32_EXCHANGE_TIMEOUT_MS the longest one FormataTX may take beyond the
 *                             time its request takes at the line speed; by
 *                             default the ack and answer time-outs plus twice
 *                             the largest answer's time on the line (13286 at
 *                             9600 baud 8N1 with the defaults above, where a
 *                             printer that uses both waits whole and sends its
 *                             largest answer needs 10143). When it passes,
 *                             FormataTX gives RD64KV32_ERR_DEADLINE and the
 *                             window shows "Problemas ao Enviar o Comando"
 *                             with no ACK, NAK or status box checked.
 *   RD64KV32_TRACE            a file to append a timestamped line to for every
 *                             call and every byte sent or received, or "-" for
 *                             standard error; a new file is made readable by
 *                             its owner alone. Read at every call; unset, no
 *                             trace.
 *
 * Control characters in port and device names and in settings are shown as
 * \xHH on standard error, in the trace and in Le_Variaveis's reason line.
 */
#ifndef RD64KV32_H
#define RD64KV32_H

#include <stdint.h>

#if defined(__GNUC__)
#define RD64KV32_API __attribute__((visibility("default")))
#else
#define RD64KV32_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Room the caller guarantees for Le_Variaveis: this many characters, then one NUL. */
#define RD64KV32_VARIABLES_MAX 3001

/* Results of FormataTX, Status_Rd64KV and Le_Variaveis. */
enum rd64kv32_result {
    RD64KV32_OK = 0,
    /* FormataTX: no port is open. */
    RD64KV32_ERR_NOT_OPEN = 1,
    /* FormataTX: the port failed, hung up or accepted no byte for the write
     * time-out while the frame was sent; part of it may have gone out. A
     * port whose line hung up gives this to every FormataTX until it is
     * opened again. */
    RD64KV32_ERR_WRITE = 2,
    /* FormataTX: neither ACK nor NAK came within the ack time-out, or the line
     * hung up first. */
    RD64KV32_ERR_NO_ACK = 3,
    /* FormataTX: the reply is damaged: this request's answer came without
     * its ACK or NAK before it (after a bare ACK or NAK byte, say), or the
     * answer wait ended with no whole answer under this request's number but
     * one that had a bad length, checksum or end byte, was shorter than its
     * two status bytes, or stopped for longer than the byte time-out or by a
     * hang-up partway. */
    RD64KV32_ERR_DAMAGED = 4,
    /* FormataTX: ACK or NAK came, but no answer began within the answer
     * time-out, or the line hung up first. */
    RD64KV32_ERR_NO_ANSWER = 5,
    /* FormataTX: the frame is longer than an envelope's 4,294,967,295 bytes,
     * or than memory allows for its envelope; nothing was sent. */
    RD64KV32_ERR_TOO_LONG = 6,
    /* A pointer argument was null; nothing was done. */
    RD64KV32_ERR_NULL = 7,
    /* Status_Rd64KV, Le_Variaveis: there is no answer to report: the last
     * FormataTX failed, or none has run since IniPortaStr. */
    RD64KV32_ERR_NOTHING = 8,
    /* FormataTX: the exchange passed RD64KV32_EXCHANGE_TIMEOUT_MS, whatever
     * it was waiting for; part of the frame may have gone out. */
    RD64KV32_ERR_DEADLINE = 9,
    /* Le_Variaveis: the text was written, but the variables data did not fit
     * the room whole and was cut. */
    RD64KV32_CUT = 10
};

/* Opens a port for one exchange.
 * porta: "COM1", "COM2", "COM3" or "COM4" (see RD64KV32_COM1 .. 4 above).
 * A port already open is closed first, and the last answer is forgotten.
 * The device is opened for this process alone (TIOCEXCL and an exclusive
 * flock); its own settings are kept and put back by FechaPorta. Input and
 * output waiting in the device are discarded.
 * Returns 1 when the port is open. Returns 0 at once, with one line on
 * standard error naming the device and the reason, when the port did not
 * open: an unknown name, a missing device (then also the RD64KV32_COMn to set
 * and the serial ports this machine has), a port in use by another program,
 * no permission (with the remedy), a device that is not a serial port (a
 * pseudo-terminal's master, /dev/ptmx, is not one: name its /dev/pts/ end),
 * or a setting above that is not valid; Le_Variaveis then gives the same
 * line. Never waits.
 *
 * Messages to people are in the language of the caller's LC_MESSAGES locale
 * (gettext domain "rd64kv32"; Brazilian Portuguese under pt_BR, else
 * English), so a program that wants them translated calls
 * setlocale(LC_ALL, "") first, as Qt programs do. */
RD64KV32_API int32_t IniPortaStr(const char *porta);

/* Closes whatever port is open: output not yet sent is discarded, the
 * device's own settings are put back and the lock is released. Harmless when
 * none is open. The last answer stays readable. Returns 0. */
RD64KV32_API int32_t FechaPorta(void);

/* Runs one exchange: sends a command frame, waits for the printer's
 * acknowledgement and reads its whole answer, which Status_Rd64KV and
 * Le_Variaveis then report.
 * comando: the frame, sent whole and unchanged in one envelope (any length
 * up to 4,294,967,295 characters).
 * Each request carries a new number and only an answer under that number is
 * taken: an answer that comes late for an earlier request, however late, is
 * dropped with its ACK or NAK if one came before it, and so is the end of
 * one whose beginning was discarded; the wait for this one's ACK or NAK then
 * starts again. After the ACK or NAK, only a frame under this request's
 * number that checks is its answer: a repeated ACK, noise, another
 * request's answer, a damaged copy or the request echoed back are passed
 * over while the answer time-out runs. Input left from an earlier exchange
 * is discarded before sending; the last answer is forgotten.
 * Waits at most: while sending, the write time-out each time the port takes
 * no byte; then the ack time-out (plus the time the bytes still queued in the
 * port take to go out at the line speed); then the answer time-out; then the
 * byte time-out between bytes of the answer; and all of it together, the
 * request's time at the line speed plus RD64KV32_EXCHANGE_TIMEOUT_MS.
 * Returns RD64KV32_OK (0) when the frame was sent, acknowledged with ACK or
 * NAK, and answered; else RD64KV32_ERR_NOT_OPEN, _WRITE, _NO_ACK, _DAMAGED,
 * _NO_ANSWER, _TOO_LONG, _NULL or _DEADLINE (see above). */
RD64KV32_API int32_t FormataTX(const char *comando);

/* Fills the answer of the last exchange.
 * reservado: the number of bytes of variables data the printer sent (whether
 *            Le_Variaveis cuts them is told by its result, not by this).
 * ack:       the acknowledgement byte, 6 (ACK) or 21 (NAK).
 * st1, st2:  the two status bytes, 0 to 255.
 * A null pointer is skipped; the others are filled.
 * Returns RD64KV32_OK when it filled them; RD64KV32_ERR_NOTHING, leaving them
 * as they are, when there is no answer to report. */
RD64KV32_API int32_t Status_Rd64KV(int32_t *reservado, int32_t *ack, int32_t *st1, int32_t *st2);

/* Writes the last answer's variables data into variaveis: at most
 * RD64KV32_VARIABLES_MAX characters, then one NUL; a longer text is cut, and
 * the result says so (RD64KV32_CUT). No length passes: the caller guarantees
 * that room.
 * With the Retorna_ASCII flag at 1, bytes that are not text are written as
 * <XX> (two upper-case hex digits), and so is '<' itself, so the text reads
 * back unambiguously; an escape is never cut in half. Not text: 0x00 to 0x1F
 * other than TAB, LF and CR; 0x7F; and 0x81, 0x8D, 0x8F, 0x90, 0x9D, which
 * code page 1252 leaves undefined. With the flag at 0 the bytes are copied as
 * they came: a NUL in the data ends the text early for a reader of C
 * strings, while the bytes after it are still written, up to the count that
 * Status_Rd64KV gives in reservado.
 * Returns RD64KV32_OK when every byte of the data was written;
 * RD64KV32_CUT when the text did not fit and the bytes that did not were left
 * out (more than RD64KV32_VARIABLES_MAX bytes, or, escaping, fewer whose
 * escapes take more room: 1000 control bytes need 4000 characters);
 * RD64KV32_ERR_NULL, writing nothing, when variaveis is null;
 * RD64KV32_ERR_NOTHING when there is no answer to report, writing in its
 * place one line for a person, in the locale's language and code page 1252,
 * saying what went wrong and what to do: why the port did not open, or why
 * the last FormataTX failed (with the device, and the setting to look at), or
 * that no command was sent since the port opened; an empty text before any
 * IniPortaStr. A caller that checks the result is not misled: the line is
 * never printer data. */
RD64KV32_API int32_t Le_Variaveis(char *variaveis);

/* Sets the flag that makes Le_Variaveis escape bytes that are not text (see
 * there): 0 off (the default), 1 on. Any other value leaves the flag as it
 * is, so Retorna_ASCII(-1) reads it. The flag holds for the process, across
 * ports. Returns the flag now in force, 0 or 1. */
RD64KV32_API int32_t Retorna_ASCII(int32_t flag);

#ifdef __cplusplus
}
#endif

#endif
