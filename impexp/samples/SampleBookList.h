// The sample job package "Samples\Book List": a datapage over the bundled page
// book-list.html (five books, one dataset "Books" of four fields, written to
// the own-server catalog "SampleBooks") and a job whose one
// download-and-extract task reads that page through an SQL source on the
// rules database. Built through the model classes with fixed ids and fixed
// dates, so every build gives the same rows; exported with the job package
// exporter. Needs a rules database (the current data root's).
#pragma once

#include <QString>
#include <QStringList>

class SampleBookList {
public:
    static const QString kDatapageId;
    static const QString kEntityId;
    static const QString kJobId;
    static const QString kTaskId;
    static const QString kDocSourceId;
    static const QString kPageFile;     // "book-list.html"
    static const QString kArchiveFile;  // "BookList.tpk"
    static const QString kCatalog;      // "SampleBooks"
    static const QString kTable;        // "Books"
    // The output columns, in field order.
    static const QStringList kColumns;

    // The output connection string of the dataset: the rules string's shape
    // with the catalog "SampleBooks".
    static QString outputCnStr();
    // Copies pageFile into the template folder of the data root and saves the
    // datapage and the job into the rules database. Raises on any failure
    // (a field that could not be saved included).
    static void build(const QString& pageFile);
    // build(), then the job package written to archive (an existing file is
    // replaced).
    static void make(const QString& pageFile, const QString& archive);
};
