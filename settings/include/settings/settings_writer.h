// Sinks of the settings export: every setting of a printer goes out as (section, key, value)
// triples, either straight into an INI file or collected into one file written at the end.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <win/windows.h>

#include <settings/paper_list.h>
#include <settings/upload_settings.h>

class SettingsWriter {
 public:
  explicit SettingsWriter(LPCWSTR fileName);
  virtual ~SettingsWriter();
  SettingsWriter(const SettingsWriter&) = delete;
  SettingsWriter& operator=(const SettingsWriter&) = delete;

  // Non-zero for success. A NULL value removes the key.
  virtual int WriteString(LPCWSTR section, LPCWSTR key, LPCWSTR value);
  // Signed decimal text, handed to WriteString.
  virtual int WriteInt(LPCWSTR section, LPCWSTR key, int value);
  // Hexadecimal digit pairs and a sum byte: the text form that GetPrivateProfileStructW reads.
  virtual int WriteStruct(LPCWSTR section, LPCWSTR key, const BYTE* bytes, UINT size);
  virtual int Flush();

  const std::u16string& FileName() const { return fileName_; }

 protected:
  std::u16string fileName_;
};

// Writes each value at once through the private-profile functions, merged into a copy of the
// file that replaces it on Flush only when every write succeeded: a failed export leaves the
// file as it was. Flush gives 0 with the first failure's last error.
class IniFileWriter : public SettingsWriter {
 public:
  using SettingsWriter::SettingsWriter;
  ~IniFileWriter() override;
  int WriteString(LPCWSTR section, LPCWSTR key, LPCWSTR value) override;
  int WriteStruct(LPCWSTR section, LPCWSTR key, const BYTE* bytes, UINT size) override;
  int Flush() override;

 private:
  // The copy the writes go to, made at the first write; empty when it could not be made.
  const std::u16string& Work();
  int Result(BOOL written);

  std::u16string work_;
  bool started_ = false;
  DWORD error_ = ERROR_SUCCESS;
};

// Collects the values, sections and keys in the order of their first write, and writes one
// UTF-16LE file on Flush.
class BufferedIniWriter : public SettingsWriter {
 public:
  using SettingsWriter::SettingsWriter;
  int WriteString(LPCWSTR section, LPCWSTR key, LPCWSTR value) override;
  int Flush() override;

  // The file's bytes as Flush writes them (byte-order mark, empty first line, the text).
  std::vector<BYTE> Render() const;

 private:
  struct Key {
    int order;
    std::u16string name;
    std::u16string value;
  };
  struct Section {
    int order;
    std::u16string name;
    std::vector<Key> keys;  // by order
  };
  int Number(const std::u16string& orderName);

  int counter_ = 0;
  std::map<std::u16string, int> orders_;
  std::vector<Section> sections_;  // by order
};

// The serialiser's callbacks: each forwards to the writer and returns its result (0 without one).
int WriterWriteString(LPCWSTR section, LPCWSTR key, LPCWSTR text, SettingsWriter* writer);
int WriterWriteInt(LPCWSTR section, LPCWSTR key, int number, SettingsWriter* writer);
int WriterWriteStruct(LPCWSTR section, LPCWSTR key, const BYTE* bytes, UINT size,
                      SettingsWriter* writer);
using SettingsWriteStructCallback = int (*)(LPCWSTR section, LPCWSTR key, const BYTE* bytes,
                                            UINT size, SettingsWriter* writer);

struct QuorvaneDEVMODE;

// Every setting of the record's printer for the current user as INI text through the three
// callbacks, handed the writer unchanged. The profile form leaves the machine's program paths,
// the resolution list and all FTP connections but the selected one out and adds the papers'
// advanced marks. FALSE, nothing written, without a record or writer.
BOOL SerializeSettings(const QuorvaneDEVMODE* devmode, SettingsWriter* writer, BOOL profile,
                       SettingsWriteTextCallback writeText, SettingsWriteNumberCallback writeNumber,
                       SettingsWriteStructCallback writeRecord);
// A resolution list as the section "Resolutions": its count, then each record's values, stopping
// at the first failed write. TRUE only when every write succeeded.
BOOL WriteResolutionsToSettingsWriter(SettingsWriter* writer, const ResolutionList* list,
                                      SettingsWriteTextCallback writeText,
                                      SettingsWriteNumberCallback writeNumber);
// One record as "Resolution<index + 1> ..." values, stopping at the first failed write.
BOOL WriteResolutionToSettingsWriter(const ResolutionRecord* record, SettingsWriter* writer,
                                     int index, SettingsWriteTextCallback writeText,
                                     SettingsWriteNumberCallback writeNumber);
// The serialiser into the given writer (the file name is the writer's own); the caller flushes.
BOOL ExportSettingstoINIFile(const QuorvaneDEVMODE* devmode, LPCWSTR fileName, BOOL profile,
                             SettingsWriter* writer);
// Into the file with a writer of its own: buffered and the profile form for a non-zero profile
// flag, else merged into the file in the full form.
BOOL ExportSettingstoINIFile(const QuorvaneDEVMODE* devmode, LPCWSTR fileName, BOOL profile);
