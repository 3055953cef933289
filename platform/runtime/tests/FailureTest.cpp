#include <gtest/gtest.h>

#include "platform/runtime/Failure.h"
#include "platform/runtime/FileErrors.h"

#include <cerrno>

TEST(Failure, RuntimeTableGivesTheOldTexts) {
    const struct {
        qint32 number;
        const char* text;
    } cases[] = {
        {5, "Invalid procedure call or argument"},
        {6, "Overflow"},
        {7, "Out of memory"},
        {9, "Subscript out of range"},
        {11, "Division by zero"},
        {13, "Type mismatch"},
        {28, "Out of stack space"},
        {53, "File not found"},
        {58, "File already exists"},
        {61, "Disk full"},
        {62, "Input past end of file"},
        {70, "Permission denied"},
        {75, "Path/File access error"},
        {76, "Path not found"},
        {91, "Object variable or With block variable not set"},
        {94, "Invalid use of Null"},
        {380, "Invalid property value"},
        {438, "Object doesn't support this property or method"},
        {457, "This key is already associated with an element of this collection"},
        {3021, "Either BOF or EOF is True, or the current record has been deleted. Requested "
               "operation requires a current record."},
        {3265, "Item cannot be found in the collection corresponding to the requested name or "
               "ordinal."},
        {3367, "Object is already in collection. Cannot append."},
        {3704, "Operation is not allowed when the object is closed."},
        {5017, "Syntax error in regular expression"},
        {32811, "Element not found"},
        {0, "Application-defined or object-defined error"},
        {1234, "Application-defined or object-defined error"},
        {-2147221504, "Application-defined or object-defined error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(runtimeErrorText(c.number), QString::fromUtf8(c.text));
    }
}

TEST(Failure, RegisteredTextAddsAndReplaces) {
    registerRuntimeErrorText(40123, QStringLiteral("First text"));
    EXPECT_EQ(runtimeErrorText(40123), QStringLiteral("First text"));
    registerRuntimeErrorText(40123, QStringLiteral("Second text"));
    EXPECT_EQ(Failure::runtime(40123).description(), QStringLiteral("Second text"));
}

TEST(Failure, RaiseRuntimeThrowsNumberSourceAndTableText) {
    try {
        raiseRuntime(9, QStringLiteral("CRule.Item"));
        FAIL() << "no failure raised";
    } catch (const std::exception& e) {
        const auto* failure = dynamic_cast<const Failure*>(&e);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->number(), 9);
        EXPECT_EQ(failure->source(), QStringLiteral("CRule.Item"));
        EXPECT_EQ(failure->description(), QStringLiteral("Subscript out of range"));
        EXPECT_EQ(failure->lineNumber(), 0);
        EXPECT_STREQ(e.what(), "Subscript out of range");
    }
}

TEST(Failure, WhatFollowsTheDescriptionInUtf8) {
    Failure failure(5, QStringLiteral("A.B"), QStringLiteral("first"), QStringLiteral("h.chm"), 17);
    failure.setDescription(QStringLiteral("Größe €"));
    const Failure copy = failure;
    EXPECT_EQ(QString::fromUtf8(copy.what()), QStringLiteral("Größe €"));
    EXPECT_EQ(copy.helpFile(), QStringLiteral("h.chm"));
    EXPECT_EQ(copy.helpContext(), 17);
}

TEST(FileErrors, ErrnoMapsToTheRuntimeFileErrors) {
    const struct {
        int err;
        bool folderMissing;
        qint32 number;
    } cases[] = {{ENOENT, false, 53}, {ENOENT, true, 76}, {EACCES, false, 70}, {EPERM, false, 70},
                 {EROFS, false, 70},  {EEXIST, false, 58}, {EISDIR, false, 58}, {ENOSPC, false, 61},
                 {EIO, false, 75},    {ENAMETOOLONG, false, 75}};
    for (const auto& c : cases)
        EXPECT_EQ(fileErrorNumber(c.err, c.folderMissing), c.number) << c.err;
    try {
        raiseFileError(ENOSPC, QStringLiteral("/x/y"), QStringLiteral("Src"));
        ADD_FAILURE();
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), 61);
        EXPECT_EQ(f.source(), QStringLiteral("Src"));
        EXPECT_EQ(f.description(), QStringLiteral("Disk full: '/x/y'"));
        EXPECT_EQ(f.lastSystemError(), ENOSPC);
    }
}
