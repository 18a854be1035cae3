#pragma once
// The POP3 server of Pop3Mailbox (tests) and of the mailbox benchmark: a Python program run as
// "python3 -c SCRIPT FOLDER LOGFILE" that prints its port on the first line.
namespace zephra::test {

// argv: folder log-file [held-name [seconds-per-message]]: the first RETR of the message named
// held-name is never answered (the conversation waits until the client goes); each RETR waits
// the seconds given before its answer.
inline const char* const kPop3MailboxScript = R"PY(
import os, re, socket, sys, threading, time
box, log = sys.argv[1], sys.argv[2]
hold = sys.argv[3] if len(sys.argv) > 3 else ''
pause = float(sys.argv[4]) if len(sys.argv) > 4 else 0.0
logged = threading.Lock()
held = []
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0))
s.listen(5)
print(s.getsockname()[1], flush=True)

def names():
    return sorted(n for n in os.listdir(box) if n.endswith('.eml'))

def body(name):
    with open(os.path.join(box, name), 'rb') as f:
        data = f.read()
    data = data.replace(b'\r\n', b'\n').replace(b'\n', b'\r\n')
    if not data.endswith(b'\r\n'):
        data += b'\r\n'
    return re.sub(rb'(?m)^\.', b'..', data)

def serve(c):
    f = c.makefile('rb')
    out = open(log, 'a')
    msgs = names()
    deleted = set()
    user = None
    authed = False
    def number(arg):
        n = int(arg)
        if n < 1 or n > len(msgs) or (n - 1) in deleted:
            raise ValueError('no such message')
        return n - 1
    try:
        c.sendall(b'+OK POP3 mailbox ready\r\n')
        for raw in f:
            cmd = raw.decode('utf-8', 'replace').strip()
            word = cmd.split(' ')[0].upper()
            arg = cmd[len(word):].strip()
            with logged:
                out.write(('PASS ***' if word == 'PASS' else cmd) + '\n')
                out.flush()
            try:
                if word == 'CAPA':
                    c.sendall(b'+OK\r\nUSER\r\nUIDL\r\nPIPELINING\r\n.\r\n')
                elif word == 'USER':
                    user = arg
                    c.sendall(b'+OK\r\n')
                elif word == 'PASS':
                    authed = user == 'alice' and arg == 's3cret'
                    c.sendall(b'+OK logged in\r\n' if authed else b'-ERR invalid login\r\n')
                elif word == 'QUIT':
                    for i in deleted:
                        try:
                            os.remove(os.path.join(box, msgs[i]))
                        except FileNotFoundError:
                            pass
                    c.sendall(b'+OK bye\r\n')
                    break
                elif not authed:
                    c.sendall(b'-ERR log in first\r\n')
                elif word == 'NOOP':
                    c.sendall(b'+OK\r\n')
                elif word == 'RSET':
                    deleted.clear()
                    c.sendall(b'+OK\r\n')
                elif word == 'STAT':
                    live = [i for i in range(len(msgs)) if i not in deleted]
                    size = sum(os.path.getsize(os.path.join(box, msgs[i])) for i in live)
                    c.sendall(('+OK %d %d\r\n' % (len(live), size)).encode())
                elif word in ('UIDL', 'LIST'):
                    def line(i):
                        value = msgs[i][:-4] if word == 'UIDL' else str(os.path.getsize(os.path.join(box, msgs[i])))
                        return '%d %s' % (i + 1, value)
                    if arg:
                        c.sendall(('+OK ' + line(number(arg)) + '\r\n').encode())
                    else:
                        text = ''.join(line(i) + '\r\n' for i in range(len(msgs)) if i not in deleted)
                        c.sendall(('+OK\r\n' + text + '.\r\n').encode())
                elif word == 'RETR':
                    name = msgs[number(arg)]
                    with logged:
                        holding = hold != '' and name[:-4] == hold and not held
                        if holding:
                            held.append(name)
                    if holding:
                        f.read()
                        break
                    if pause > 0:
                        time.sleep(pause)
                    c.sendall(b'+OK\r\n' + body(name) + b'.\r\n')
                elif word == 'DELE':
                    deleted.add(number(arg))
                    c.sendall(b'+OK deleted\r\n')
                else:
                    c.sendall(b'-ERR unknown command\r\n')
            except (ValueError, OSError) as e:
                c.sendall(('-ERR %s\r\n' % e).encode())
    except Exception:
        pass
    out.close()
    c.close()

while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)PY";

} // namespace zephra::test

namespace zephra::test {

// The same folder served over IMAP (INBOX only, UIDVALIDITY 7, UID n for the n-th name):
// CAPABILITY, LOGIN, SELECT/EXAMINE, UID SEARCH, UID FETCH BODY[], UID STORE, EXPUNGE, NOOP,
// LOGOUT. Messages flagged \Deleted are removed from the folder at EXPUNGE.
inline const char* const kImapMailboxScript = R"PY(
import os, re, socket, sys
box, log = sys.argv[1], sys.argv[2]
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0))
s.listen(5)
print(s.getsockname()[1], flush=True)

def names():
    return sorted(n for n in os.listdir(box) if n.endswith('.eml'))

uids = {}
def uid_of(name):
    if name not in uids:
        uids[name] = len(uids) + 1
    return uids[name]

while True:
    c, _ = s.accept()
    f = c.makefile('rb')
    out = open(log, 'a')
    deleted = set()
    authed = False
    try:
        c.sendall(b'* OK IMAP test mailbox ready\r\n')
        for raw in f:
            line = raw.decode('utf-8', 'replace').strip()
            tag, _, rest = line.partition(' ')
            word = rest.split(' ')[0].upper()
            arg = rest[len(word):].strip()
            if word == 'UID':
                sub, _, arg = arg.partition(' ')
                word = 'UID ' + sub.upper()
            out.write(('LOGIN ***' if word == 'LOGIN' else word) + '\n')
            out.flush()
            msgs = names()
            for n in msgs:
                uid_of(n)
            def reply(text):
                c.sendall((tag + ' ' + text + '\r\n').encode())
            if word == 'CAPABILITY':
                c.sendall(b'* CAPABILITY IMAP4rev1\r\n')
                reply('OK done')
            elif word == 'LOGIN':
                authed = arg.replace('"', '') == 'alice s3cret'
                reply('OK logged in' if authed else 'NO invalid login')
            elif word == 'LOGOUT':
                c.sendall(b'* BYE\r\n')
                reply('OK bye')
                break
            elif not authed:
                reply('NO log in first')
            elif word in ('SELECT', 'EXAMINE'):
                c.sendall(('* %d EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n' % len(msgs)).encode())
                reply('OK [READ-WRITE] selected')
            elif word == 'UID SEARCH':
                c.sendall(('* SEARCH ' + ' '.join(str(uid_of(n)) for n in msgs) + '\r\n').encode())
                reply('OK search done')
            elif word == 'UID FETCH':
                uid = int(arg.split(' ')[0])
                for i, n in enumerate(msgs):
                    if uid_of(n) == uid:
                        with open(os.path.join(box, n), 'rb') as fh:
                            data = fh.read()
                        c.sendall(('* %d FETCH (UID %d BODY[] {%d}\r\n' % (i + 1, uid, len(data))).encode() + data + b')\r\n')
                reply('OK fetch done')
            elif word == 'UID STORE':
                uid = int(arg.split(' ')[0])
                if '\\DELETED' in arg.upper():
                    deleted.update(n for n in msgs if uid_of(n) == uid)
                reply('OK store done')
            elif word == 'EXPUNGE':
                for n in deleted:
                    if os.path.exists(os.path.join(box, n)):
                        os.remove(os.path.join(box, n))
                deleted.clear()
                reply('OK expunged')
            elif word == 'NOOP':
                reply('OK')
            else:
                reply('BAD unknown command')
    except Exception as e:
        sys.stderr.write('imap test server: %s\n' % e)
    out.close()
    c.close()
)PY";

} // namespace zephra::test
