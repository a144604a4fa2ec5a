/*
 * Words the outcome of one save, or the tally of a whole batch, as a report that is returned;
 * nothing is shown or logged here.
 */
#include "app/export_naming.h"
#include "app/export_save.h"

#include <fmt/format.h>

ExportResultReport exportResultReport(const ExportResult& result)
{
    ExportResultReport report;
    if (result.batch) {
        // A batch reports only its failures, and only to the developer log;
        // the batch as a whole ends with a message of its own.
        if (!result.ok) report.logLine = "Could not save batch export " + result.displayName;
        return report;
    }
    // The label is tested before the folder, so "Pictures" gives "Saved to Pictures/3D Export",
    // while a save beside its source, whose label is empty, names picture and folder.
    if (!result.ok)
        report.message = "Could Not Save Export";
    else if (!result.label.empty())
        report.message = "Saved to " + result.label + "/" + exportFolderName;
    else if (!result.folder.empty())
        report.message = "Saved " + result.displayName + " in " + result.folder;
    else
        report.message = "Saved " + result.displayName;
    return report;
}

BatchExportReport batchExportReport(const BatchExportTally& tally)
{
    BatchExportReport report;
    const char* result = "complete";
    // Must come before the test for nothing exported, which an empty batch would also meet and be
    // called failed or cancelled.
    if (tally.files == 0) {
        report.message = "No Pictures to Export";
        report.level = "WARN";
        result = "empty";
    } else if (tally.exported == 0) {
        report.message = tally.cancelled ? "Batch Export Cancelled" : "Batch Export Failed";
        report.level = tally.cancelled ? "WARN" : "ERROR";
        result = tally.cancelled ? "cancelled" : "failed";
    } else if (tally.exported < tally.files) {
        // With 3 of 5 exported: "Exported 3 of 5 Pictures", or "Batch Export Cancelled, 3 of 5
        // Exported".
        const std::string count = fmt::format("{} of {}", tally.exported, tally.files);
        report.message = tally.cancelled ? "Batch Export Cancelled, " + count + " Exported"
                                         : "Exported " + count + " Pictures";
        report.level = "WARN";
        result = tally.cancelled ? "cancelled" : "partial";
    } else {
        // Reached even when cancelled is set, provided every file was exported; the level keeps
        // its default.
        report.message = "Batch Export Complete";
    }
    report.details = fmt::format("result={} files={} exported={}", result, tally.files, tally.exported);
    return report;
}
