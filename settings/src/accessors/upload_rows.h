// The post-print, e-mail, SharePoint and FTP settings, one row each (see setting_rows.h for the
// kinds shared with the other sections). Every row becomes a getter REG_Get<Name> and a setter
// REG_Set<Name> of its shape (upload_settings.cpp) and a row of the tables the tests walk.
#pragma once

#define QV_SEC_POSTPRINT u"%s\\Post Print Settings"
#define QV_SEC_EMAIL u"%s\\Post Print Settings\\Email Settings"
#define QV_SEC_SHAREPOINT u"%s\\Post Print Settings\\SharePoint Settings"
#define QV_SEC_FTP u"%s\\Post Print Settings\\FTP Settings"

// Text (T): X(name, section, value name, longest text in characters or 0 for no limit)
#define QV_UPLOAD_TEXT_SETTINGS(X)                                                        \
  X(PostPrintFtpSendingProgram, QV_SEC_POSTPRINT, u"FTP sending program", 0)             \
  X(PostPrintHttpUtility, QV_SEC_POSTPRINT, u"HTTP utility", 0)                          \
  X(PostPrintDatabaseUtility, QV_SEC_POSTPRINT, u"Database utility", 0)                  \
  X(PostPrintMFilesUtility, QV_SEC_POSTPRINT, u"M-Files utility", 0)                     \
  X(EmailSmtpServer, QV_SEC_EMAIL, u"SMTP Server", 0)                                    \
  X(EmailSmtpPort, QV_SEC_EMAIL, u"SMTP Port", 0)                                        \
  X(EmailSmtpSenderEmail, QV_SEC_EMAIL, u"SMTP Sender Email", 0)                         \
  X(EmailSmtpUserName, QV_SEC_EMAIL, u"SMTP UserName", 0)                                \
  X(EmailSender, QV_SEC_EMAIL, u"Email Sender", 0)                                       \
  X(EmailTo, QV_SEC_EMAIL, u"Email To", 0)                                               \
  X(EmailCc, QV_SEC_EMAIL, u"Email Cc", 0)                                               \
  X(EmailBcc, QV_SEC_EMAIL, u"Email Bcc", 0)                                             \
  X(EmailSubject, QV_SEC_EMAIL, u"Email Subject", 0)                                     \
  X(EmailBody, QV_SEC_EMAIL, u"Email Body", 0)                                           \
  X(EmailLoggingDirectory, QV_SEC_EMAIL, u"Logging Directory", 0)                        \
  X(EmailAuditLoggingDirectory, QV_SEC_EMAIL, u"Audit Logging Directory", 0)             \
  X(SharePointServer, QV_SEC_SHAREPOINT, u"SharePoint Server", 259)                      \
  X(SharePointDirectory, QV_SEC_SHAREPOINT, u"SharePoint Directory", 259)                \
  X(SharePointUser, QV_SEC_SHAREPOINT, u"SharePoint User", 259)                          \
  X(SharePointLogfile, QV_SEC_SHAREPOINT, u"SharePoint Logfile", 259)

// Text without a size query (T0): a NULL buffer is refused before anything is read.
#define QV_UPLOAD_TEXT0_SETTINGS(X)                                                          \
  X(PostPrintPreviewWindowOverlay, QV_SEC_POSTPRINT, u"Preview Window Overlay", 0)          \
  X(PostPrintEmailSendingProgram32Bit, QV_SEC_POSTPRINT, u"Email sending program 32bit", 0) \
  X(PostPrintEmailSendingProgram64Bit, QV_SEC_POSTPRINT, u"Email sending program 64bit", 0) \
  X(PostPrintSharePointUtility, QV_SEC_POSTPRINT, u"SharePoint utility", 0)

// Switch returned (S): X(name, section, value name, which flags write "Yes")
#define QV_UPLOAD_SWITCH_SETTINGS(X)                                                            \
  X(PostPrintOpenOutputFolder, QV_SEC_POSTPRINT, u"Open output folder", YesForOne)             \
  X(PostPrintSendInEmail, QV_SEC_POSTPRINT, u"Send in email", YesForOne)                       \
  X(PostPrintViewInDefaultViewer, QV_SEC_POSTPRINT, u"View in default viewer", YesForOne)      \
  X(PostPrintOpenLeafscope, QV_SEC_POSTPRINT, u"Open Tiff Viewer", YesForOne)                  \
  X(PostPrintPreviewWindow, QV_SEC_POSTPRINT, u"Preview Window", YesForOne)                    \
  X(PostPrintPreviewWindowOverlayFirstPageOnly, QV_SEC_POSTPRINT,                              \
    u"Preview Window Overlay First Page Only", YesForOne)                                      \
  X(EmailSmtpEnableSsl, QV_SEC_EMAIL, u"SMTP Enable SSL", YesForNonZero)                       \
  X(EmailSendSilently, QV_SEC_EMAIL, u"Email Send Silently", YesForNonZero)                    \
  X(EmailAskForAddress, QV_SEC_EMAIL, u"Ask For Address", YesForNonZero)                       \
  X(EmailLoggingEnabled, QV_SEC_EMAIL, u"Logging Enabled", YesForNonZero)                      \
  X(EmailAuditLoggingEnabled, QV_SEC_EMAIL, u"Audit Logging Enabled", YesForNonZero)           \
  X(EmailDisableAboutBoxLinks, QV_SEC_EMAIL, u"Disable About Box Links", YesForNonZero)        \
  X(EmailDisableEmailSettings, QV_SEC_EMAIL, u"Disable Email Settings", YesForNonZero)         \
  X(EmailDisplayEmailSentSuccessfullyMessage, QV_SEC_EMAIL,                                    \
    u"Display Email Sent Successfully Message", YesForNonZero)                                 \
  X(EmailDeleteFilesAfterSending, QV_SEC_EMAIL, u"Delete Files After Sending", YesForNonZero)  \
  X(EmailContentBasedEmail, QV_SEC_EMAIL, u"Content Based Email", YesForNonZero)               \
  X(EmailSimpleContentBasedEmail, QV_SEC_EMAIL, u"Simple Content Based Email", YesForNonZero)  \
  X(EmailMultipageContentBasedEmail, QV_SEC_EMAIL, u"Multipage Content Based Email",           \
    YesForNonZero)                                                                             \
  X(SharePointUpload, QV_SEC_SHAREPOINT, u"SharePoint Upload", YesForOne)                      \
  X(SharePointSilent, QV_SEC_SHAREPOINT, u"SharePoint Silent", YesForOne)                      \
  X(SharePointHttps, QV_SEC_SHAREPOINT, u"SharePoint HTTPS", YesForOne)                        \
  X(SharePointDelete, QV_SEC_SHAREPOINT, u"SharePoint Delete", YesForOne)

// Switch into an out-parameter (S+): X(name, section, value name, rule, default)
#define QV_UPLOAD_SWITCH_OUT_SETTINGS(X)                                              \
  X(PostPrintFtpUpload, QV_SEC_POSTPRINT, u"FTP upload", YesForOne, FALSE)           \
  X(PostPrintHttpUpload, QV_SEC_POSTPRINT, u"HTTP upload", YesForOne, FALSE)         \
  X(PostPrintDatabaseUpload, QV_SEC_POSTPRINT, u"Database upload", YesForOne, FALSE) \
  X(PostPrintMFilesUpload, QV_SEC_POSTPRINT, u"M-Files upload", YesForOne, FALSE)

// Number returned (Nr): X(name, section, value name, default, lowest, highest)
#define QV_UPLOAD_RETURNED_NUMBER_SETTINGS(X) \
  X(FtpSelectedConnection, QV_SEC_FTP, u"FTP Selected Connection", 0, 0, kAnyValue)

// Passwords in the stored-password encoding: X(name, section, value name)
#define QV_UPLOAD_STORED_PASSWORD_SETTINGS(X) \
  X(SharePointPass, QV_SEC_SHAREPOINT, u"SharePoint Pass")

// The values of one FTP connection, the sub key of "FTP Settings" named by its number.
// Texts (T, no limit): X(name, value name)
#define QV_FTP_TEXT_VALUES(X)                              \
  X(FtpConnectionName, u"Connection Name")                \
  X(FtpServerAddress, u"Server Address")                  \
  X(FtpLoginName, u"Login Name")                          \
  X(FtpRemoteDirectory, u"Remote Directory")              \
  X(FtpProxyServerAddress, u"Proxy Server Address")       \
  X(FtpProxyUserName, u"Proxy User Name")                 \
  X(FtpProxyDomain, u"Proxy Domain")                      \
  X(FtpLogfile, u"Logfile")
// Numbers (N+, setter any): X(name, value name)
#define QV_FTP_NUMBER_VALUES(X)                                \
  X(FtpSecurityMode, u"Security Mode")                        \
  X(FtpPort, u"Port")                                         \
  X(FtpProxyPort, u"Proxy Port")                              \
  X(FtpProxyType, u"Proxy Type")                              \
  X(FtpProxyAuthentication, u"Proxy Authentication")          \
  X(FtpTrustedCertificate, u"Trusted Certificate")            \
  X(FtpTransferMethod, u"Transfer Method")                    \
  X(FtpActionOnExistingFiles, u"Action on Existing Files")
// Switches (S+): X(name, value name, rule, default)
#define QV_FTP_SWITCH_VALUES(X)                                      \
  X(FtpIsPassive, u"Is Passive", YesForOne, FALSE)                  \
  X(FtpLogging, u"Logging", YesForOne, FALSE)                       \
  X(FtpShowSuccess, u"Show Success", YesForOne, FALSE)              \
  X(FtpShowError, u"Show Error", YesForOne, FALSE)                  \
  X(FtpUploadDocument, u"Upload Document", YesForNonZero, TRUE)     \
  X(FtpUploadText, u"Upload Text", YesForNonZero, FALSE)            \
  X(FtpUploadOcr, u"Upload OCR", YesForNonZero, FALSE)
// Passwords in the stored-password encoding: X(name, value name)
#define QV_FTP_PASSWORD_VALUES(X)                   \
  X(FtpPassword, u"Password")                      \
  X(FtpProxyUserPassword, u"Proxy User Password")
