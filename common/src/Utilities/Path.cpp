/*
 * Builds full path strings from directory and file names, using wxFileName for the parsing and
 * normalising. The Combine overloads share kCombineFlags, so the right-hand name is resolved
 * against the left-hand directory. wxDirName's own Normalize turns a false result into a
 * ParseError, and the members that change the object return it so calls can be chained.
 */
#include "Utilities/Path.h"

#include "Utilities/Exceptions.h"
#include "Utilities/StringHelpers.h"

namespace
{
constexpr int kCombineFlags = wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE;

[[noreturn]] void ThrowNormalizeFailed()
{
	throw Exception::ParseError().SetDiagMsg(L"wxDirName::Normalize operation failed.");
}
} // namespace

wxDirName::wxDirName(const char* src)
{
	Assign(fromUTF8(src));
}

// Success is judged by a second existence check, so a directory that was already there counts as
// made. Missing parents are created too.
bool wxDirName::Mkdir()
{
	if (!Exists())
		wxFileName::Mkdir(wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
	return Exists();
}

// True means the directory is absent afterwards, including when it never existed. No recursive
// flag is passed, so a directory with contents stays and gives false.
bool wxDirName::Rmdir()
{
	if (Exists())
		wxFileName::Rmdir();
	return !Exists();
}

wxDirName& wxDirName::Normalize(int flags, const wxString& cwd)
{
	if (!wxFileName::Normalize(flags, cwd))
		ThrowNormalizeFailed();
	return *this;
}

wxDirName& wxDirName::MakeRelativeTo(const wxString& pathBase)
{
	wxFileName::MakeRelativeTo(pathBase);
	return *this;
}

wxDirName& wxDirName::MakeAbsolute(const wxString& cwd)
{
	wxFileName::MakeAbsolute(cwd);
	return *this;
}

wxFileName wxDirName::Combine(const wxFileName& right) const
{
	wxFileName result(right);
	if (!result.Normalize(kCombineFlags, GetPath()))
		ThrowNormalizeFailed();
	return result;
}

wxDirName wxDirName::Combine(const wxDirName& right) const
{
	wxDirName result(right);
	result.Normalize(kCombineFlags, GetPath());
	return result;
}

// --------------------------------------------------------------------------------------------
wxString Path::Combine(const wxDirName& srcPath, const wxFileName& srcFile)
{
	// An absolute file name overrides srcPath and skips normalising, so dots inside it are kept.
	if (srcFile.IsAbsolute())
		return srcFile.GetFullPath();
	wxFileName result(srcFile);
	result.Normalize(kCombineFlags, srcPath.ToString());
	return result.GetFullPath();
}

wxString Path::Combine(const wxString& srcPath, const wxString& srcFile)
{
	const wxFileName file(srcFile);
	if (file.IsAbsolute())
		return srcFile;
	return Combine(wxDirName(srcPath), file);
}

wxString Path::Normalize(const wxString& srcpath)
{
	wxFileName fn(srcpath);
	fn.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE);
	return fn.GetFullPath();
}

wxString Path::Normalize(const wxDirName& srcpath)
{
	wxDirName dir(srcpath);
	// Unlike the string overload, this one also expands environment variables.
	dir.Normalize(wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE |
				  wxPATH_NORM_LONG | wxPATH_NORM_SHORTCUT);
	return dir.ToString();
}

bool Path::IsRelative(const wxString& path)
{
	return wxFileName(path).IsRelative();
}

wxString Path::GetFilename(const wxString& src)
{
	return wxFileName(src).GetFullName();
}

wxString Path::GetDirectory(const wxString& src)
{
	return wxFileName(src).GetPath();
}
