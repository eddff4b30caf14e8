#include "filter/bytereader.h"
#include "filter/protocols.h"

namespace qv {

size_t ParseTlsServerName(const uint8_t* data, size_t n, char out[kMaxHostLength + 1]) {
  out[0] = '\0';
  if (!data || n < 5) return 0;
  // Record: handshake (22), version 3.x, length.
  if (data[0] != 22 || data[1] != 3) return 0;
  const size_t recordLength = (size_t{data[3]} << 8) | data[4];
  ByteReader rec = ByteReader(data + 5, n - 5).Sub(recordLength);
  return ParseClientHelloServerName(rec.data(), rec.left(), out);
}

size_t ParseClientHelloServerName(const uint8_t* data, size_t n, char out[kMaxHostLength + 1]) {
  out[0] = '\0';
  ByteReader rec(data, n);
  size_t type = 0, length = 0;
  if (!rec.U8(&type) || type != 1 || !rec.U24(&length)) return 0;
  ByteReader hello = rec.Sub(length);
  size_t sessionId = 0, ciphers = 0, compression = 0, extensions = 0;
  if (!hello.Skip(2 + 32)) return 0;  // client version, random
  if (!hello.U8(&sessionId) || !hello.Skip(sessionId)) return 0;
  if (!hello.U16(&ciphers) || !hello.Skip(ciphers)) return 0;
  if (!hello.U8(&compression) || !hello.Skip(compression)) return 0;
  if (!hello.U16(&extensions)) return 0;
  ByteReader ext = hello.Sub(extensions);
  while (ext.left() >= 4) {
    size_t extType = 0, extLength = 0;
    ext.U16(&extType);
    ext.U16(&extLength);
    ByteReader body = ext.Sub(extLength);
    if (extType != 0) continue;
    size_t listLength = 0;
    if (!body.U16(&listLength)) return 0;
    ByteReader list = body.Sub(listLength);
    while (list.left() >= 3) {
      size_t nameType = 0, nameLength = 0;
      list.U8(&nameType);
      list.U16(&nameLength);
      if (nameLength > list.left()) return 0;  // cut off: no whole name
      if (nameType == 0 && nameLength > 0) {
        const char* name = reinterpret_cast<const char*>(list.data());
        return NormalizeHost(name, nameLength, out);
      }
      list.Skip(nameLength);
    }
    return 0;
  }
  return 0;
}

}  // namespace qv
