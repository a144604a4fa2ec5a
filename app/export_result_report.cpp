#include "app/export_naming.h"
#include "app/export_save.h"

ExportResultReport exportResultReport(const ExportResult& result)
{
    ExportResultReport report;
    if (result.batch) {
        // A batch reports only its failures, and only to the developer log;
        // the batch as a whole ends with a message of its own.
        if (!result.ok) report.logLine = "Could not save batch export " + result.displayName;
        return report;
    }
    if (!result.ok)
        report.message = "Could Not Save Export";
    else if (!result.label.empty())
        report.message = "Saved to " + result.label + "/" + exportFolderName;
    else
        report.message = "Saved " + result.displayName;
    return report;
}
