// kova_store_probe: uses the cable store library as a program of the system would,
// for end-to-end tests that run it in a simulated controller.
//
// Usage: kova_store_probe create NAME | list | reserve NAME MASK
// Prints "status <code>" last; exit status 0 when the code is 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cable/store/kova_store.h"

using namespace nQVCKOVA100;

namespace {
std::wstring widen(const char* s) {
  std::wstring w;
  while (*s != 0) w += static_cast<wchar_t>(static_cast<unsigned char>(*s++));
  return w;
}
std::string narrow(const wchar_t* w) {
  std::string s;
  while (*w != 0) s += static_cast<char>(*w++);
  return s;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string command = argv[1];
  tStatus st;
  {
    tKOVASession session(L"", st);
    if (st.code == 0 && command == "create" && argc == 3) {
      tKOVAWriterWithLock w(session, st);
      GUID id{};
      if (w.writer != nullptr) {
        w.writer->createCable(&id, st);
        w.writer->setCableName(id, widen(argv[2]).c_str(), st);
        w.writer->commit(st);
      }
    } else if (st.code == 0 && command == "reserve" && argc == 4) {
      tKOVAWriterWithLock w(session, st);
      GUID id{};
      if (w.writer != nullptr && w.writer->findCableByName(widen(argv[2]).c_str(), &id, st)) {
        w.writer->setLineReservation(id, static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0)), st);
        w.writer->commit(st);
      }
    } else if (st.code == 0 && command == "list") {
      tKOVAReaderWithLock r(session, st);
      size_t count = 0;
      if (r.reader != nullptr) r.reader->listCables(nullptr, &count, st);
      std::vector<GUID> ids(count);
      if (r.reader != nullptr && r.reader->listCables(ids.data(), &count, st)) {
        for (const GUID& id : ids) {
          wchar_t name[256];
          size_t length = 256;
          r.reader->getCableName(id, name, &length, st);
          std::printf("%s %u\n", narrow(name).c_str(), r.reader->getLineReservation(id, st));
        }
      }
    }
  }
  std::printf("status %ld\n", static_cast<long>(st.code));
  return st.code == 0 ? 0 : 1;
}
