// The shader runtime on GLSL 1.20: one separable GL program per program text, the stages' programs bound into one
// program pipeline, parameters as the programs' active uniforms (set with glProgramUniform4fv, so no program
// needs to be current), samplers bound to their units.

#include <map>
#include <memory>
#include <vector>

#include "GlFunctions.h"
#include "ShaderRuntime.h"

// One uniform of a program, or a shared value with no program behind it. The defaults suit a
// shared parameter: its type stays GL_FLOAT_VEC4, so only vector parameters pass Connect's type
// check.
struct ShaderParameter
{
	ShaderProgram* program = nullptr; // null for a shared parameter
	std::string name;
	GLint location = -1;
	GLenum type = GL_FLOAT_VEC4;
	u32 unit = 0;
	u32 texture = 0; // a sampler's texture, put on its unit whenever the program is bound
	float value[4] = {};
	// Non-owning pointers; DestroyProgram removes those of a program before its parameters are
	// freed.
	std::vector<ShaderParameter*> connected; // a shared parameter's
};

// A linked GL program and the parameters it owns. Each parameter points back here, so the object
// must keep its address; m_programs holds it by unique_ptr.
struct ShaderProgram
{
	GLuint name = 0;
	ShaderStage stage = ShaderStage::Vertex;
	std::map<std::string, std::unique_ptr<ShaderParameter>, std::less<>> parameters;
};

namespace
{
bool IsSampler(GLenum type)
{
	return type == GL_SAMPLER_2D || type == GL_SAMPLER_2D_RECT || type == GL_SAMPLER_3D || type == GL_SAMPLER_1D;
}

// A texture must be bound to the target its sampler type reads. A type that is no sampler would
// fall to GL_TEXTURE_2D, so callers check with IsSampler first.
GLenum SamplerTarget(GLenum type)
{
	switch (type)
	{
		case GL_SAMPLER_2D_RECT: return GL_TEXTURE_RECTANGLE;
		case GL_SAMPLER_3D: return GL_TEXTURE_3D;
		case GL_SAMPLER_1D: return GL_TEXTURE_1D;
		default: return GL_TEXTURE_2D;
	}
}

class GlslShaderRuntime final : public ShaderRuntime
{
public:
	// Deletes GL objects, so the context must still be current.
	~GlslShaderRuntime() override
	{
		for (auto& program : m_programs)
			if (program->name)
				gl.DeleteProgram(program->name);
		if (m_pipeline)
		{
			gl.BindProgramPipeline(0);
			gl.DeleteProgramPipelines(1, &m_pipeline);
		}
	}

	void SetErrorHandler(ErrorHandler handler) override { m_handler = handler; }
	const std::string& LastError() const override { return m_lastError; }
	const std::string& LastListing() const override { return m_listing; }

	// Compiles and links in one GL call, then reads the uniforms. The listing is emptied first and
	// filled even on success, so warnings can be read after a good compile.
	ShaderProgram* CreateProgram(ShaderStage stage, const char* text) override
	{
		m_listing.clear();
		if (!text)
		{
			Error("Invalid program text.");
			return nullptr;
		}
		const GLenum type = stage == ShaderStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER;
		// Returns 0 when no program could be made; a compile error instead yields a program with a
		// false link status, its messages in the info log.
		const GLuint name = gl.CreateShaderProgramv(type, 1, &text);
		GLint linked = 0, length = 0;
		if (name)
		{
			gl.GetProgramiv(name, GL_LINK_STATUS, &linked);
			gl.GetProgramiv(name, GL_INFO_LOG_LENGTH, &length);
			// The length counts the terminating null, so 1 means an empty log; the second resize
			// cuts that null off.
			if (length > 1)
			{
				m_listing.resize(static_cast<size_t>(length));
				GLsizei written = 0;
				gl.GetProgramInfoLog(name, length, &written, m_listing.data());
				m_listing.resize(static_cast<size_t>(written));
			}
		}
		if (!name || !linked)
		{
			if (name)
				gl.DeleteProgram(name);
			Error("The compile returned an error.");
			return nullptr;
		}
		auto program = std::make_unique<ShaderProgram>();
		program->name = name;
		program->stage = stage;
		ReadParameters(*program);
		m_programs.push_back(std::move(program));
		return m_programs.back().get();
	}

	// Compares addresses only until a match is found, so an unknown handle gives an error without
	// being read.
	void DestroyProgram(ShaderProgram* program) override
	{
		if (!program)
			return;
		for (auto it = m_programs.begin(); it != m_programs.end(); ++it)
			if (it->get() == program)
			{
				// The shared parameters must drop their pointers first: the erase below frees the
				// program's parameters, and a later SetFloat4 would follow them.
				for (auto& shared : m_shared)
					std::erase_if(shared->connected, [&](ShaderParameter* p) { return p->program == program; });
				if (m_bound[Index(program->stage)] == program)
				{
					gl.UseProgramStages(Pipeline(), StageBit(program->stage), 0);
					m_bound[Index(program->stage)] = nullptr;
				}
				gl.DeleteProgram(program->name);
				m_programs.erase(it);
				return;
			}
		Error("Invalid program handle.");
	}

	ShaderStage StageOf(const ShaderProgram* program) const override { return program->stage; }

	// Does not dereference the handle, so one already destroyed may be asked about.
	bool IsProgram(const ShaderProgram* program) const override
	{
		for (const auto& p : m_programs)
			if (p.get() == program)
				return true;
		return false;
	}

	ShaderParameter* Parameter(ShaderProgram* program, const char* name) override
	{
		if (!program || !name)
		{
			Error("Invalid program handle.");
			return nullptr;
		}
		const auto found = program->parameters.find(name);
		return found == program->parameters.end() ? nullptr : found->second.get();
	}

	// Stores the value, sends it to GL when a program stands behind the parameter, and repeats
	// this for each connected one. Setting a shared parameter itself touches only the stored copy,
	// which Connect hands on later.
	void SetFloat4(ShaderParameter* parameter, const float value[4]) override
	{
		if (!Valid(parameter))
			return;
		if (parameter->type != GL_FLOAT_VEC4)
		{
			Error("The parameter is not of a numeric type.");
			return;
		}
		std::copy(value, value + 4, parameter->value);
		if (parameter->program)
			gl.ProgramUniform4fv(parameter->program->name, parameter->location, 1, value);
		for (ShaderParameter* target : parameter->connected)
			SetFloat4(target, value);
	}

	// A program's value is read back from GL rather than from the stored copy, so it shows what
	// the program really holds.
	bool GetFloat4(ShaderParameter* parameter, float value[4]) override
	{
		if (!Valid(parameter) || parameter->type != GL_FLOAT_VEC4)
			return false;
		if (parameter->program)
			gl.GetUniformfv(parameter->program->name, parameter->location, value);
		else
			std::copy(parameter->value, parameter->value + 4, value);
		return true;
	}

	// Writes the unit into the program's uniform. A texture already set is not moved; it reaches
	// the new unit at the next SetTexture or BindProgram.
	void SetSamplerUnit(ShaderParameter* sampler, u32 unit) override
	{
		if (!Valid(sampler))
			return;
		if (!IsSampler(sampler->type) || !sampler->program)
		{
			Error("The parameter is not a sampler.");
			return;
		}
		sampler->unit = unit;
		gl.ProgramUniform1i(sampler->program->name, sampler->location, static_cast<GLint>(unit));
	}

	bool GetSamplerUnit(ShaderParameter* sampler, s32& unit) override
	{
		if (!Valid(sampler) || !IsSampler(sampler->type) || !sampler->program)
			return false;
		GLint value = -1;
		gl.GetUniformiv(sampler->program->name, sampler->location, &value);
		unit = value;
		return true;
	}

	// Remembers the texture as well as binding it, because another program's sampler may take the
	// same unit before this one is bound again. Texture 0 unbinds, and BindProgram then leaves the
	// unit alone.
	void SetTexture(ShaderParameter* sampler, u32 texture) override
	{
		if (!Valid(sampler))
			return;
		if (!IsSampler(sampler->type))
		{
			Error("The parameter is not a sampler.");
			return;
		}
		sampler->texture = texture;
		PutOnUnit(*sampler);
	}

	ShaderParameter* CreateSharedParameter(const char* name) override
	{
		auto shared = std::make_unique<ShaderParameter>();
		shared->name = name ? name : "";
		m_shared.push_back(std::move(shared));
		return m_shared.back().get();
	}

	void Connect(ShaderParameter* shared, ShaderParameter* parameter) override
	{
		if (!Valid(shared) || !Valid(parameter))
			return;
		// The first argument must be a runtime parameter and the types must agree, which keeps
		// samplers out.
		if (shared->program || parameter->type != shared->type)
		{
			Error("The parameters cannot be connected.");
			return;
		}
		shared->connected.push_back(parameter);
		SetFloat4(parameter, shared->value);
	}

	void BindProgram(ShaderProgram* program) override
	{
		if (!program)
		{
			Error("Invalid program handle.");
			return;
		}
		gl.UseProgramStages(Pipeline(), StageBit(program->stage), program->name);
		m_bound[Index(program->stage)] = program;
		// Units are shared by the programs: a program finds its samplers' textures where it left them.
		for (const auto& [name, parameter] : program->parameters)
			if (IsSampler(parameter->type) && parameter->texture)
				PutOnUnit(*parameter);
	}

	void EnableStages() override
	{
		// A program made current with glUseProgram takes precedence over a bound pipeline, so it
		// is cleared first.
		gl.UseProgram(0);
		gl.BindProgramPipeline(Pipeline());
	}

	void DisableStages() override { gl.BindProgramPipeline(0); }

private:
	static u32 Index(ShaderStage stage) { return stage == ShaderStage::Vertex ? 0 : 1; }
	static GLbitfield StageBit(ShaderStage stage)
	{
		return stage == ShaderStage::Vertex ? GL_VERTEX_SHADER_BIT : GL_FRAGMENT_SHADER_BIT;
	}

	static void PutOnUnit(const ShaderParameter& sampler)
	{
		gl.ActiveTexture(GL_TEXTURE0 + sampler.unit);
		gl.BindTexture(SamplerTarget(sampler.type), sampler.texture);
		// Unit 0 is left active, so later texture calls that pick no unit work on it.
		gl.ActiveTexture(GL_TEXTURE0);
	}

	GLuint Pipeline()
	{
		if (!m_pipeline)
			gl.GenProgramPipelines(1, &m_pipeline);
		return m_pipeline;
	}

	// Builds the name table from the linked program's active uniforms; those the linker dropped
	// are not in it, hence Parameter returns null for them.
	void ReadParameters(ShaderProgram& program)
	{
		GLint count = 0;
		gl.GetProgramiv(program.name, GL_ACTIVE_UNIFORMS, &count);
		for (GLint i = 0; i < count; ++i)
		{
			char name[128];
			GLsizei length = 0;
			GLint size = 0;
			GLenum type = 0;
			gl.GetActiveUniform(program.name, static_cast<GLuint>(i), sizeof(name), &length, &size, &type, name);
			auto parameter = std::make_unique<ShaderParameter>();
			parameter->program = &program;
			parameter->name.assign(name, static_cast<size_t>(length));
			parameter->type = type;
			parameter->location = gl.GetUniformLocation(program.name, parameter->name.c_str());
			// A name the program does not use has no location: no parameter then.
			if (parameter->location != -1)
				program.parameters.emplace(parameter->name, std::move(parameter));
		}
	}

	bool Valid(ShaderParameter* parameter)
	{
		if (!parameter)
		{
			Error("Invalid parameter handle.");
			return false;
		}
		return true;
	}

	void Error(const char* text)
	{
		m_lastError = text;
		if (m_handler)
			m_handler(text);
	}

	ErrorHandler m_handler = nullptr;
	std::string m_lastError;
	std::string m_listing;
	std::vector<std::unique_ptr<ShaderProgram>> m_programs;
	std::vector<std::unique_ptr<ShaderParameter>> m_shared;
	ShaderProgram* m_bound[2] = {};
	GLuint m_pipeline = 0;
};
} // namespace

std::unique_ptr<ShaderRuntime> MakeGlslShaderRuntime()
{
	return std::make_unique<GlslShaderRuntime>();
}
