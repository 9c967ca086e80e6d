#pragma once

// Directory names and path helpers over wxFileName.
//
// wxDirName is a wxFileName with no file part. Its Normalize and Combine throw Exception::ParseError when the
// toolkit refuses; the Path:: helpers return whatever the toolkit produced and never throw.

#include <wx/filename.h>
#include <wx/string.h>

class wxDirName : protected wxFileName
{
public:
	wxDirName() = default;
	wxDirName(const wxDirName& src) = default;
	explicit wxDirName(const wxFileName& src) { Assign(src.GetPath()); }
	explicit wxDirName(const wxString& src) { Assign(src); }
	explicit wxDirName(const wxChar* src) { Assign(wxString(src)); }
	// UTF-8 text.
	explicit wxDirName(const char* src);

	void Assign(const wxString& volume, const wxString& path) { wxFileName::Assign(volume, path, wxEmptyString); }
	void Assign(const wxString& path) { wxFileName::Assign(path, wxEmptyString); }
	void Assign(const wxDirName& path) { wxFileName::Assign(path); }
	void Clear() { wxFileName::Clear(); }

	wxString ToString() const { return GetPath(); }
	// The path with a trailing separator, as the plug-in interface passes folders.
	wxString ToStringWithSeparator() const { return GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR); }
	wxCharBuffer ToUTF8() const { return GetPath().utf8_str(); }
	using wxFileName::GetPath;

	bool IsWritable() const { return IsDirWritable(); }
	bool IsReadable() const { return IsDirReadable(); }
	bool Exists() const { return DirExists(); }
	bool IsOk() const { return wxFileName::IsOk(); }
	bool IsRelative() const { return wxFileName::IsRelative(); }
	bool IsAbsolute() const { return wxFileName::IsAbsolute(); }
	bool SameAs(const wxDirName& other) const { return wxFileName::SameAs(other); }

	// Creates the folder and its missing parents; true when it exists afterwards.
	bool Mkdir();
	// Removes the (empty) folder; true when it is gone afterwards.
	bool Rmdir();

	// The toolkit's normalisation of this folder against cwd (empty: the current folder).
	wxDirName& Normalize(int flags, const wxString& cwd = wxEmptyString);
	wxDirName& MakeRelativeTo(const wxString& pathBase = wxEmptyString);
	wxDirName& MakeAbsolute(const wxString& cwd = wxEmptyString);

	// The file name made absolute against this folder (environment variables, "." and "..").
	wxFileName Combine(const wxFileName& right) const;
	wxDirName Combine(const wxDirName& right) const;

	wxFileName operator+(const wxFileName& right) const { return Combine(right); }
	wxDirName operator+(const wxDirName& right) const { return Combine(right); }
	wxFileName operator+(const wxString& right) const { return Combine(wxFileName(right)); }

	bool operator==(const wxDirName& other) const { return SameAs(other); }
	bool operator!=(const wxDirName& other) const { return !SameAs(other); }

	wxDirName& operator=(const wxDirName& dirname) = default;
	wxDirName& operator=(const wxString& dirname)
	{
		Assign(dirname);
		return *this;
	}

	wxFileName& GetFilename() { return *this; }
	const wxFileName& GetFilename() const { return *this; }
};

namespace Path
{
// The file name made absolute against the folder, as full path text; an absolute file name comes back unchanged.
wxString Combine(const wxDirName& srcPath, const wxFileName& srcFile);
wxString Combine(const wxString& srcPath, const wxString& srcFile);

// "." and "..", a leading "~" and the absolute form resolved against the current folder.
wxString Normalize(const wxString& srcpath);
// Every normalisation but case folding, against the current folder; throws Exception::ParseError on failure.
wxString Normalize(const wxDirName& srcpath);

bool IsRelative(const wxString& path);
wxString GetFilename(const wxString& src);
wxString GetDirectory(const wxString& src);
} // namespace Path
