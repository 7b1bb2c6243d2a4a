/*
 * Checks the UTF-16 string type: conversion from and to UTF-8 and code page 1252, bounded UTF-8
 * copies, and trimming, searching, slicing and replacing, each test on strings of its own.
 */
#include "platform/afx/CString.h"

#include <gtest/gtest.h>

TEST(CString, Utf8RoundTripKeepsEveryPlane)
{
    const std::string text = "Knob \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9";
    CString s(text);
    EXPECT_EQ(s.GetLength(), 11); // the keyboard emoji is a surrogate pair
    EXPECT_EQ(s.ToUtf8(), text);
}

TEST(CString, MalformedUtf8BecomesReplacement)
{
    EXPECT_EQ(CString("a\xC3").str(), u"a\uFFFD");
    EXPECT_EQ(CString("\xE0\x80\x80z").str(), u"\uFFFDz"); // overlong
}

TEST(CString, Cp1252HighBlock)
{
    EXPECT_EQ(CString::FromCp1252("\x80\x99\xE9").str(), u"\u20AC\u2122\u00E9");
}

TEST(CString, CopyUtf8ToBufferCutsOnCharacterBoundary)
{
    // Five bytes hold four of text and the terminator: "ab", the three-byte euro sign and the
    // terminator need six, so the copy stops at 2.
    char buf[5];
    EXPECT_EQ(ks::copyUtf8ToBuffer("ab\xE2\x82\xAC", buf, 5), 2); // the euro sign would not fit whole
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(ks::copyUtf8ToBuffer("abcdefgh", buf, 5), 4);
    EXPECT_STREQ(buf, "abcd");
    // A marker byte shows that size 0 writes nothing, not even a terminator.
    buf[0] = 'x';
    EXPECT_EQ(ks::copyUtf8ToBuffer("abc", buf, 0), 0);
    EXPECT_EQ(buf[0], 'x');
}

TEST(CString, EditingOperations)
{
    CString s("  Hello World  ");
    s.Trim();
    EXPECT_EQ(s, "Hello World");
    EXPECT_EQ(s.Find(u'o'), 4);
    EXPECT_EQ(s.ReverseFind(u'o'), 7);
    EXPECT_EQ(s.Mid(6), "World");
    EXPECT_EQ(s.Left(100), "Hello World");
    EXPECT_EQ(s.Right(5), "World");
    EXPECT_EQ(s.CompareNoCase("hello world"), 0);
    EXPECT_EQ(s.Replace("o", "0"), 2);
    EXPECT_EQ(s, "Hell0 W0rld");
}
