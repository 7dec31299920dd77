// Program folder, file and text utilities shared by every part of the station.
//
// Success is a non-zero return and failure 0 (or -1 where stated), as everywhere in the
// station's device code. Paths are the station's own ("<folder>\Config\"); the platform layer
// maps them onto the Linux file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Configuration names found in "\Config\": up to kMaxConfigNames slots of 260 characters,
// allocated on first use and kept for the life of the process.
constexpr int kMaxConfigNames = 100;
constexpr int kConfigNameSize = 260;
extern char* g_ConfigNames[kMaxConfigNames];
extern int g_ConfigNameCount;

// Paths and files.
void GetProgramFolder(char* buffer, size_t size);
int LoadConfigNameList();
long ReadFileToBuffer(const char* path, void* buffer, size_t capacity);
int ReadWholeFile(const char* path, void* buffer, int report, size_t capacity = SIZE_MAX);
int WriteBufferToFile(const char* path, const void* data, size_t length);
int AppendTextToFile(const char* path, const char* text);
void CopyMicroCodeForLinuxTool();

// Text and numbers.
int DecTextToInt(const char* text);
int HexTextToInt(const char* text);
int64_t HexTextToInt64(const char* text);
int ParseHexString(const char* text, int* out);
int HexStrToBytes(const char* text, uint8_t* out16);
int HexPairToInt(char first, char second);
int IsHexChar(char c);
uint32_t ReadBigEndian32(const uint8_t* bytes);
uint16_t ReadBigEndian16(const uint8_t* bytes);
void SwapWordBytes12(const uint8_t* in24, uint8_t* out24);
std::string DumpHexBytes(const uint8_t* bytes, size_t count, int show);
const char* GetFlashClockText(int code);
int CountBits(uint32_t value);

// System and random.
int IsVistaOrLater();
int IsWin8OrLater();
int GetFirstMacAddress(char* out13);
void MakeRandomByteOrder(int range, int count, uint8_t* out);

// Built with the set, reached by nothing in the station.
std::string EnsureFileExtension(const std::string& name, const std::string& extension);
int SumInts(const int* values, int count);
int IsTwelveCharLineList(const char* text1024);
int HexCharToValue(char c);
char ValueToHexChar(int value);
int CheckFileReadable(const char* path);
void WriteRs232Log(int receive, int number, const char* message);

// Copies text into a fixed field of size bytes (size - 1 characters and a NUL at most).
void CopyBounded(char* dest, size_t size, const char* text);
