#!/usr/bin/env python3
"""Writes cases.txt: mail whose attachment a lenient decoder still finds (encoding names near a real
one or one of two named, encoded bodies no encoding names, uuencoded and yEnc blocks where the tree
has no file, BinHex files, bodies and fields after an empty line, a file as a multipart's epilogue),
each at the top of a message, inside a multipart and inside a forwarded message, next to a clean
control of the same shape around harmless data.

    make_cases.py              # writes cases.txt beside this script
    make_cases.py --clamav     # also runs ClamAV's clamscan --scan-mail on each message, with a
                               # database of one body signature for the test file at offset 0 made
                               # in a scratch folder (no update, no network; once, by hand), and
                               # writes reference.txt: its verdict and each message's digest

Each case in cases.txt: a line "=== NAME POSITION EXPECT" (expect: found or clean), then the message
with LF line ends up to the next such line (the line end before it is not the message's).
"""
import base64
import binascii
import hashlib
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EICAR = b'X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*'
CLEAN = b'just some clean data, nothing to see here\n' * 3

TOP = 'From: sender@example.org\nTo: someone@example.org\nSubject: test\nMIME-Version: 1.0'


def b64(data):
    text = base64.b64encode(data).decode()
    return '\n'.join(text[i:i + 76] for i in range(0, len(text), 76))


def b64_star(data):
    return '\n'.join(line + '*' for line in b64(data).split('\n'))


def b64_spaced(data):
    text = base64.b64encode(data).decode()
    return ' '.join(text[i:i + 4] for i in range(0, len(text), 4))


def qp(data):
    out = ''
    for i, byte in enumerate(data):
        out += ('=\n' if i and i % 25 == 0 else '') + '=%02X' % byte
    return out


def uu(data, name='eicar.com'):
    lines = ['begin 644 ' + name]
    for i in range(0, len(data), 45):
        lines.append(binascii.b2a_uu(data[i:i + 45], backtick=True).decode().rstrip('\n'))
    return '\n'.join(lines + ['`', 'end'])


def yenc(data, name='eicar.com'):
    out = ''
    for byte in data:
        value = (byte + 42) % 256
        if value in (0, 10, 13, 61):
            out += '=' + chr((value + 64) % 256)
        else:
            out += chr(value)
    return '=ybegin line=128 size=%d name=%s\n%s\n=yend size=%d' % (len(data), name, out, len(data))


BINHEX_SYMBOLS = '!"#$%&\'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr'


def binhex(data, name=b'eicar.com'):
    def crc(b):
        return struct.pack('>H', binascii.crc_hqx(b + b'\0\0', 0))
    header = bytes([len(name)]) + name + b'\0TEXTttxt\0\0' + struct.pack('>II', len(data), 0)
    raw = (header + crc(header) + data + crc(data) + crc(b'')).replace(b'\x90', b'\x90\x00')
    bits = ''.join(format(byte, '08b') for byte in raw)
    bits += '0' * (-len(bits) % 6)
    text = ':' + ''.join(BINHEX_SYMBOLS[int(bits[i:i + 6], 2)] for i in range(0, len(bits), 6)) + ':'
    return ('(This file must be converted with BinHex 4.0)\n\n' +
            '\n'.join(text[i:i + 64] for i in range(0, len(text), 64)))


def attachment(cte, body, ctype='application/octet-stream; name="file.bin"'):
    fields = 'Content-Type: ' + ctype + '\n'
    if cte is not None:
        fields += 'Content-Transfer-Encoding: ' + cte + '\n'
    return fields + 'Content-Disposition: attachment; filename="file.bin"\n\n' + body


# name -> a function of the data giving the part (its fields, an empty line, its body); or, for the
# kinds that live between parts, the multipart's body with {PART} where the other parts go.
def leaf_kinds():
    kinds = {}
    for label, name in [('space', 'base 64'), ('x', 'x-base64'), ('typo', 'bas64'),
                        ('trailing', 'base64x'), ('dash', 'base-64'), ('swapped', 'bsae64')]:
        kinds['b64-name-' + label] = (lambda n: lambda d: attachment(n, b64(d)))(name)
    for label, name in [('space', 'quoted printable'), ('x', 'x-quoted-printable'),
                        ('typo', 'quoted-printabel'), ('joined', 'quotedprintable')]:
        kinds['qp-name-' + label] = (lambda n: lambda d: attachment(n, qp(d)))(name)
    kinds['b64-unknown-name'] = lambda d: attachment('x-gzip64', b64(d))
    kinds['b64-unknown-name-junk'] = lambda d: attachment('x-gzip64', b64_star(d))
    kinds['b64-unknown-name-spaced'] = lambda d: attachment('x-gzip64', b64_spaced(d))
    kinds['b64-as-7bit-junk'] = lambda d: attachment('7bit', b64_star(d))
    kinds['b64-undeclared'] = lambda d: attachment(None, b64(d))
    kinds['b64-as-7bit'] = lambda d: attachment('7bit', b64(d))
    kinds['b64-as-8bit'] = lambda d: attachment('8bit', b64(d))
    kinds['b64-as-binary'] = lambda d: attachment('binary', b64(d))
    kinds['b64-in-text'] = lambda d: attachment(None, b64(d), 'text/plain')
    kinds['qp-unknown-name'] = lambda d: attachment('x-qp-encoded', qp(d))
    kinds['uu-in-binary-part'] = lambda d: attachment(None, uu(d))
    kinds['uu-in-base64-part'] = lambda d: attachment('base64', b64(uu(d).encode() + b'\n'))
    kinds['uu-after-text-in-binary'] = lambda d: attachment('7bit', 'See below.\n\n' + uu(d))
    kinds['yenc-in-text'] = lambda d: attachment(None, 'See below.\n\n' + yenc(d), 'text/plain')
    kinds['part-in-text'] = lambda d: attachment(
        None, 'The message below could not be delivered.\n\nContent-Type: application/octet-stream\n'
        'Content-Transfer-Encoding: base64\n\n' + b64(d), 'text/plain')
    kinds['part-in-text-lower-case'] = lambda d: attachment(
        None, 'The message below could not be delivered.\n\ncontent-type: application/octet-stream\n'
        'content-transfer-encoding: base64\n\n' + b64(d), 'text/plain')
    kinds['yenc-declared'] = lambda d: attachment('x-yencode', yenc(d))
    kinds['yenc-in-binary-part'] = lambda d: attachment(None, yenc(d))
    kinds['yenc-in-qp-text'] = lambda d: attachment('quoted-printable',
                                                    qp(('Here:\n' + yenc(d) + '\n').encode('latin-1')),
                                                    'text/plain')
    # A part whose body starts with an empty line: the peer scanner reads it from the next.
    kinds['body-after-empty-line'] = lambda d: attachment(None, '\n' + d.decode('latin-1'))
    kinds['qp-after-empty-line'] = lambda d: attachment('quoted-printable', '\n' + qp(d))
    kinds['binhex-declared'] = lambda d: attachment(None, binhex(d), 'application/mac-binhex40')
    kinds['binhex-in-base64'] = lambda d: attachment('base64', b64(binhex(d).encode()),
                                                     'application/mac-binhex40')
    kinds['text-after-empty-line'] = lambda d: attachment(None, '\n\n' + d.decode('latin-1'), 'text/plain')
    # A field after the empty line: the peer scanner reads it as the part's own.
    kinds['field-after-empty-line'] = lambda d: attachment(
        None, 'Content-Transfer-Encoding: base64\n\n' + b64(d))
    # Two encodings named: the tree decodes by the first, the peer scanner by the other.
    kinds['encodings-listed'] = lambda d: attachment('quoted-printable, base64', b64(d))
    return kinds


def between_kinds():
    return {
        'uu-in-preamble': lambda d: 'This is a multi-part message.\n\n' + uu(d) + '\n\n{PARTS}',
        'uu-in-epilogue': lambda d: '{PARTS}\n\n' + uu(d) + '\n',
        'yenc-in-preamble': lambda d: 'This is a multi-part message.\n\n' + yenc(d) + '\n\n{PARTS}',
        'file-as-epilogue': lambda d: '{PARTS}\n' + d.decode('latin-1') + '\n',
    }


TEXT_PART = 'Content-Type: text/plain\n\nSee the attachment.\n'


def wrap(position, part):
    outer = TOP + '\nContent-Type: multipart/mixed; boundary="=outer="\n\n--=outer=\n' + TEXT_PART
    if position == 'top':
        return TOP + '\n' + part
    if position == 'mixed':
        return outer + '--=outer=\n' + part + '\n--=outer=--\n'
    return (outer + '--=outer=\nContent-Type: message/rfc822\n\n' + TOP + '\n' + part +
            '\n--=outer=--\n')


def multipart_between(body):
    parts = '--=in=\n' + TEXT_PART + '--=in=--'
    return 'Content-Type: multipart/mixed; boundary="=in="\n\n' + body.replace('{PARTS}', parts)


def cases():
    out = []
    kinds = [(name, make) for name, make in leaf_kinds().items()]
    kinds += [(name, (lambda m: lambda d: multipart_between(m(d)))(make))
              for name, make in between_kinds().items()]
    for name, make in kinds:
        for position in ('top', 'mixed', 'forwarded'):
            out.append((name, position, 'found', wrap(position, make(EICAR))))
            out.append((name + '-clean', position, 'clean', wrap(position, make(CLEAN))))
    return out


def clamav(db, text):
    with tempfile.NamedTemporaryFile(suffix='.eml') as f:
        f.write(text.encode('latin-1'))
        f.flush()
        result = subprocess.run(['clamscan', '--no-summary', '--scan-mail=yes', '-d', db, f.name],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return {0: 'clean', 1: 'found'}.get(result.returncode, 'error')


def main():
    all_cases = cases()
    with open(os.path.join(HERE, 'cases.txt'), 'w', encoding='latin-1', newline='\n') as f:
        for name, position, expect, text in all_cases:
            f.write('=== %s %s %s\n%s\n' % (name, position, expect, text))
    if sys.argv[1:] == ['--clamav']:
        version = subprocess.run(['clamscan', '--version'], stdout=subprocess.PIPE).stdout.decode().strip()
        lines = ['# NAME POSITION SHA256 clamav=VERDICT: ' + version + ', clamscan --scan-mail with one',
                 '# body signature for the test file at offset 0 (make_cases.py --clamav)']
        with tempfile.TemporaryDirectory() as scratch:
            db = os.path.join(scratch, 'eicar.ndb')
            with open(db, 'w') as f:
                f.write('EicarBody:0:0:%s\n' % EICAR.hex())
            for name, position, expect, text in all_cases:
                digest = hashlib.sha256(text.encode('latin-1')).hexdigest()
                lines.append('%s %s %s clamav=%s' % (name, position, digest, clamav(db, text)))
        with open(os.path.join(HERE, 'reference.txt'), 'w', newline='\n') as f:
            f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
