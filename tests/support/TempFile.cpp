/*
 * Writes test input files and checks the open and the write with gtest expectations; each TempFile
 * keeps its file in its own temporary folder.
 */
#include "TempFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

QString write_test_file(const QString &path, const std::string &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    EXPECT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size())) << qPrintable(path);
    return path;
}

// This relies on m_dir being declared before m_path, so the folder exists before m_path's
// initializer uses it.
TempFile::TempFile(const std::string &bytes, const QString &name)
    : m_path(write_test_file(m_dir.filePath(name), bytes))
{}
