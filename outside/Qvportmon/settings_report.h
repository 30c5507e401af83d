// What a job's settings put into its PDF besides the pages, and what they ask for that this
// port monitor does not do. A setting it does not apply is never dropped silently: each one
// gets a line in the event log (source: the printer) and in the job's key, where the program
// that printed the job finds it.
#pragma once

#include <win/windows.h>

#include <settings/devmode.h>

#include <optional>
#include <string>
#include <vector>

namespace qvportmon {

// The output format of PDF/A, which has settings of its own and no encryption.
inline constexpr DWORD kFormatPdfA = 38;

// A text the job chose in its Save As dialog, whole; nullopt when the job has no choices of its
// own or did not make this one.
std::optional<std::u16string> JobSaveAsText(const QuorvaneDEVMODE* settings, DWORD jobId, int option);

// A number the job chose in its Save As dialog; nullopt when the job has no choices of its own
// (the per-job flag is off) or did not make this one, so that the printer's setting applies.
std::optional<int> JobSaveAsChoice(QuorvaneDEVMODE* settings, DWORD jobId, int option);

// Whether the job is mailed once written: its own Save As choice, else the printer's switch.
bool JobSendsEmail(QuorvaneDEVMODE* settings, DWORD jobId);

// The PDF's document information: the PDF/A settings' for a PDF/A job, the PDF settings'
// otherwise, each overridden by the job's own Save As choice; the title is the document's name
// when no setting gives one.
struct DocumentDescription {
  std::u16string title;
  std::u16string author;
  std::u16string subject;
  std::u16string keywords;
};
DocumentDescription DescribeDocument(QuorvaneDEVMODE* settings, DWORD jobId, const std::u16string& documentName);

// One line for each output setting of the job that is on and that the monitor does not apply,
// naming the setting and what the output is instead; with them, for a job that is mailed or
// uploaded by FTP, the settings of those that the e-mail sender or the FTP sending program
// leaves out. `nameChosen`: the job's file name was
// chosen in its Save As dialog, so that no file-name method applies.
std::vector<std::u16string> SettingsNotApplied(QuorvaneDEVMODE* settings, DWORD jobId, bool nameChosen);

// Writes the lines into the event log and the job's key (an empty list empties the key's value).
void ReportSettingsNotApplied(QuorvaneDEVMODE* settings, DWORD jobId, const std::vector<std::u16string>& lines);

}  // namespace qvportmon
