// The value names of the numbered Save As options. The two tables share no name, so both
// families live side by side in one key; the names are read by the port monitor and the
// post-print program, so they stay exactly as they are.
#include <iterator>

#include <settings/saveas_options.h>

namespace {

// Each name's position is its option number, as the trailing comments show, and the names are the
// exact registry value names. Inserting or removing an entry shifts every later number, so other
// code would then read the wrong values. New names can only go at the end, and must not repeat any
// name in kTextNames, because both families share one key.
constexpr const WCHAR* kIntNames[] = {
    u"File Format",                                       // 0
    u"Open printer document with default viewer",         // 1
    u"Open output folder",                                // 2
    u"Save each page as separate file",                   // 3
    u"Append File",                                       // 4
    u"Cancel was pressed",                                // 5
    u"Show append warning message",                       // 6
    u"Show overwrite warning message",                    // 7
    u"Color Depth",                                       // 8
    u"JPEG: Loss Ratio",                                  // 9
    u"TIFF: Internet TIFF Format",                        // 10
    u"TIFF: Reverse Bit Order",                           // 11
    u"TIFF: Add page Numbering Tag",                      // 12
    u"Image PDF: Compression Flag",                       // 13
    u"PDF: Security - Encryption",                        // 14
    u"PDF: Security - Security Flags",                    // 15
    u"PDF: Compression - Stream Compression",             // 16
    u"PDF: Compression - Color Image Compression",        // 17
    u"PDF: Compression - Mono Image Compression",         // 18
    u"PDF: Compression - JPEG Quality",                   // 19
    u"PDF: Fonts - Embed Fonts",                          // 20
    u"PDF: Fonts - Embed Licensed Fonts",                 // 21
    u"PDF: Fonts - Embed Adobe Fonts",                    // 22
    u"PDF: Fonts - Embed Windows Fonts",                  // 23
    u"PDF: Fonts - Create Font Subset",                   // 24
    u"PDF: Fonts - Force Embed Fonts Count",              // 25
    u"PDF: Fonts - Forbid Embed Fonts Count",             // 26
    u"HTML: General - View Type",                         // 27
    u"HTML: General - CSS Settings",                      // 28
    u"HTML: General - Separate Pages",                    // 29
    u"HTML: General - Display Mode",                      // 30
    u"HTML: Fonts - Embed Fonts",                         // 31
    u"HTML: Fonts - Embed Licensed Fonts",                // 32
    u"HTML: Fonts - Create Font Subset",                  // 33
    u"HTML: Fonts - Force Embed Fonts Count",             // 34
    u"HTML: Fonts - Forbid Embed Fonts Count",            // 35
    u"Redirect Printing",                                 // 36
    u"Send printed document in email",                    // 37
    u"Upload to SharePoint",                              // 38
    u"Print Watermark",                                   // 39
    u"Printer count",                                     // 40
    u"Watermark Add first page only",                     // 41
    u"Watermark P position",                              // 42
    u"Watermark L position",                              // 43
    u"Watermark P First Image position",                  // 44
    u"Watermark L First Image position",                  // 45
    u"Watermark First Image enabled",                     // 46
    u"Watermark P Brightness",                            // 47
    u"Watermark L Brightness",                            // 48
    u"Watermark P First Brightness",                      // 49
    u"Watermark L First Brightness",                      // 50
    u"PDF: General - Linearized",                         // 51
    u"PDFA: Compression - Stream Compression",            // 52
    u"PDFA: Compression - Color Image Compression",       // 53
    u"PDFA: Compression - Mono Image Compression",        // 54
    u"PDFA: Compression - JPEG Quality",                  // 55
    u"PDF: General - Transparency",                       // 56
    u"PDF: General - URL Parsing",                        // 57
    u"PDFA: General - Transparency",                      // 58
    u"PDFA: General - URL Parsing",                       // 59
    u"PDF: General - Resampling Method",                  // 60
    u"PDF: General - Resampling Rate",                    // 61
    u"PDF: General - Color Patterns",                     // 62
    u"PDFA: General - Resampling Method",                 // 63
    u"PDFA: General - Resampling Rate",                   // 64
    u"PDFA: General - Color Patterns",                    // 65
    u"XML: General - Include Text",                       // 66
    u"XML: General - Include Images",                     // 67
    u"XML: General - Include Path",                       // 68
    u"XML: General - Include DTD",                        // 69
    u"XML: General - Image Format",                       // 70
    u"Enable OCR",                                        // 71
    u"Force Save As Dialog",                              // 72
    u"PDF: Open - Page Layout",                           // 73
    u"PDF: Open - Page View",                             // 74
    u"PDF: Open - Magnification",                         // 75
    u"PDF: Open - Open At Page",                          // 76
    u"PDF: Open - Zoom",                                  // 77
    u"PDF: Open - Hide Menubar",                          // 78
    u"PDF: Open - Hide Toolbar",                          // 79
    u"PDF: Open - Hide Controls",                         // 80
    u"PDF: Open - Fit To Window",                         // 81
    u"PDF: Open - Center Window",                         // 82
    u"PDF: Open - Show Title",                            // 83
    u"PDFA: Open - Page Layout",                          // 84
    u"PDFA: Open - Page View",                            // 85
    u"PDFA: Open - Magnification",                        // 86
    u"PDFA: Open - Open At Page",                         // 87
    u"PDFA: Open - Zoom",                                 // 88
    u"PDFA: Open - Hide Menubar",                         // 89
    u"PDFA: Open - Hide Toolbar",                         // 90
    u"PDFA: Open - Hide Controls",                        // 91
    u"PDFA: Open - Fit To Window",                        // 92
    u"PDFA: Open - Center Window",                        // 93
    u"PDFA: Open - Show Title",                           // 94
    u"Redirect Printing Scaling Mode",                    // 95
    u"Use number of copies",                              // 96
    u"Number of copies",                                  // 97
    u"Collate pages",                                     // 98
    u"PDF: Fonts - Embed CID Fonts Only",                 // 99
    u"PDF: Fonts - Compact PDF",                          // 100
    u"HTML: Fonts - Remove Unused Font Tables",           // 101
    u"Print Image Watermark",                             // 102
    u"Do not show save as again",                         // 103
    u"Redirect Printing Print as Bitmap",                 // 104
    u"PDF: General - Add White Background to Page",       // 105
    u"PDFA: General - Add White Background to Page",      // 106
    u"PDF: Security - Prompt for Password",               // 107
    u"Add Cover Page",                                    // 108
};
// The assertion ties this table to kSaveAsIntOptionCount: adding or dropping a name without
// changing the count, or the other way round, fails to compile. Numbers 0 through 108 make 109
// entries.
static_assert(std::size(kIntNames) == kSaveAsIntOptionCount);

// Entries 8, 9, 11, 12 and 13 contain %d and are patterns, not complete value names.
// SaveAsOptionTextName returns them unformatted, so the caller must insert the number before using
// one as a value name.
constexpr const WCHAR* kTextNames[] = {
    u"Output Path",                              // 0
    u"Filename",                                 // 1
    u"PDF: Description - Title",                 // 2
    u"PDF: Description - Author",                // 3
    u"PDF: Description - Subject",               // 4
    u"PDF: Description - Keywords",              // 5
    u"PDF: Security - User Password",            // 6
    u"PDF: Security - Owner Password",           // 7
    u"PDF: Fonts - Force Embed Font_%d",         // 8
    u"PDF: Fonts - Forbid Embed Font_%d",        // 9
    u"HTML: General - Output Folder",            // 10
    u"HTML: Fonts - Force Embed Font_%d",        // 11
    u"HTML: Fonts - Forbid Embed Font_%d",       // 12
    u"Printer %d",                               // 13
    u"Redirect Printing Log File",               // 14
    u"Enable Redirect Printing Log",             // 15
    u"SMTP Server",                              // 16
    u"SMTP Port",                                // 17
    u"SMTP UserName",                            // 18
    u"SMTP Password",                            // 19
    u"SMTP Enable SSL",                          // 20
    u"Email Send Silently",                      // 21
    u"Email Sender",                             // 22
    u"Email To",                                 // 23
    u"Email Cc",                                 // 24
    u"Email Bcc",                                // 25
    u"Email Subject",                            // 26
    u"Email Body",                               // 27
    u"Logging Directory",                        // 28
    u"Logging Enabled",                          // 29
    u"Sender Client",                            // 30
    u"SharePoint Server",                        // 31
    u"SharePoint Directory",                     // 32
    u"SharePoint User",                          // 33
    u"SharePoint Pass",                          // 34
    u"SharePoint Logfile",                       // 35
    u"SharePoint Silent",                        // 36
    u"Watermark Portrait Image",                 // 37
    u"Watermark Landscape Image",                // 38
    u"Watermark Portrait First Image",           // 39
    u"Watermark Landscape First Image",          // 40
    u"PDFA: Description - Title",                // 41
    u"PDFA: Description - Author",               // 42
    u"PDFA: Description - Subject",              // 43
    u"PDFA: Description - Keywords",             // 44
    u"SharePoint HTTPS",                         // 45
    u"SharePoint Delete",                        // 46
    u"XML: General - Output Folder",             // 47
    u"Delete Files After Sending",               // 48
    u"Ask For Address",                          // 49
    u"Audit Logging Directory",                  // 50
    u"Audit Logging Enabled",                    // 51
    u"SMTP Sender Email",                        // 52
    u"Content Based Email",                      // 53
    u"Simple Content Based Email",               // 54
    u"Multipage Content Based Email",            // 55
    u"Display Email Sent Successfully Message",  // 56
    u"Display Error Message",                    // 57
    u"Redirect Printing Prompt the User",        // 58
};
// The same compile-time check for the text table: numbers 0 through 58 make 59 entries, which must
// equal kSaveAsTextOptionCount.
static_assert(std::size(kTextNames) == kSaveAsTextOptionCount);

}  // namespace

// Looks up an integer option's value name by its number. It returns nullptr for any number outside
// the table; for example, 108 gives "Add Cover Page" and 109 gives nullptr.
LPCWSTR SaveAsOptionIntName(int number) {
  // The array size is cast to int so the comparison with the signed number happens in one type,
  // and negative numbers are caught by the first test.
  if (number < 0 || number >= static_cast<int>(std::size(kIntNames))) return nullptr;
  // The returned pointer refers to a string literal with static storage; it stays valid for the
  // life of the program and must not be freed.
  return kIntNames[number];
}

// Looks up a text option's value name by its number, with the same nullptr result outside the
// table; for example, 13 returns the unformatted pattern "Printer %d".
LPCWSTR SaveAsOptionTextName(int number) {
  // The bound comes from the array itself, so this check follows the table if entries are added.
  if (number < 0 || number >= static_cast<int>(std::size(kTextNames))) return nullptr;
  // Like the integer lookup, this returns a pointer to a static literal, which the caller must not
  // free or modify.
  return kTextNames[number];
}
