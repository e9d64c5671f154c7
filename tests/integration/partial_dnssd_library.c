/* A DNS-SD library that lacks most entry points: it can start a browse (which never answers) and
 * begin a TXT record, nothing else. The binding must work with what is there and call nothing
 * that is not. */
#include <stdint.h>

static int browses;
static char reference;

int32_t DNSServiceBrowse(void** sdRef, uint32_t flags, uint32_t interfaceIndex, const char* regtype,
                         const char* domain, void* callBack, void* context) {
  (void)flags, (void)interfaceIndex, (void)regtype, (void)domain, (void)callBack, (void)context;
  ++browses;
  *sdRef = &reference;
  return 0;
}

void TXTRecordCreate(void* txtRecord, uint16_t bufferLen, void* buffer) {
  (void)txtRecord, (void)bufferLen, (void)buffer;
}

int PartialLibraryBrowses(void) {
  return browses;
}
