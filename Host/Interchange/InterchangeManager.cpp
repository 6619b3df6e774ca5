/*
 * Queues imports and runs them one at a time on a worker thread that is started when first needed.
 * import_asset_async copies the pipeline's settings into a Job, run_worker pops jobs under the
 * mutex, and run_job translates the .glb and posts the commit to the main loop, where the result
 * is finished. Every message goes through tell, so the report lists the worker's messages first,
 * then any added by the commit step.
 */
#include "Host/Interchange/InterchangeManager.h"

#include "Host/Assets/AssetTools.h"
#include "Host/Core/Files.h"
#include "Host/Core/Log.h"
#include "Host/Interchange/GlbTranslator.h"
#include "Host/Interchange/ImportCommit.h"

#include <utility>

namespace host::interchange {
namespace {

const LogCategory LogInterchangeEngine{"LogInterchangeEngine"};

// Logs a message of the import and keeps it, as logged, for its result.
void tell(ImportReport& told, bool error, std::string text) {
    logf(LogInterchangeEngine, error ? Verbosity::Error : Verbosity::Warning, "%s", text.c_str());
    told.messages.push_back({error, std::move(text)});
}

// Copies every pipeline field the worker reads, so the worker never touches the pipeline or the
// target skeleton. The target bones are copied only when the weak skeleton still locks; otherwise
// target_bones stays empty and a skeleton is made from the file.
ImportSettings settings_of(const GenericAssetsPipeline& pipeline, const SourceData& source) {
    ImportSettings settings;
    settings.asset_name = pipeline.asset_name;
    if (settings.asset_name.empty()) {
        // The file's name, made fit for a package.
        settings.asset_name = source.file.stem().string();
        // For example, a file named "hero.v2.glb" has the stem "hero.v2" and becomes "hero_v2".
        // Backslashes and control characters are replaced the same way.
        for (char& c : settings.asset_name) {
            if (c == '.' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
        }
    }
    const auto& common = pipeline.common_skeletal_meshes_and_animations;
    settings.import_only_animations = common.import_only_animations;
    if (auto skeleton = common.skeleton.lock()) settings.target_bones = skeleton->bones;
    settings.import_static_meshes = pipeline.meshes.import_static_meshes;
    settings.import_skeletal_meshes = pipeline.meshes.import_skeletal_meshes;
    settings.import_materials = pipeline.materials.import_materials;
    settings.import_textures = pipeline.materials.textures.import_textures;
    settings.import_animations = pipeline.animations.import_animations;
    settings.import_bone_tracks = pipeline.animations.import_bone_tracks;
    return settings;
}

}  // namespace

// One import's inputs and its result. The queue and the worker share it, and the posted commit
// copies only the fields it needs out of it.
struct InterchangeManager::Job {
    SourceData source;
    ImportSettings settings;
    CommitTarget target;
    std::shared_ptr<ImportResult> result;
};

InterchangeManager::~InterchangeManager() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock that the worker's wait predicate reads. The worker returns as soon as
        // it wakes, whether or not jobs remain.
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    // Joining waits for the job being translated, if there is one.
    if (worker_.joinable()) worker_.join();
}

std::shared_ptr<ImportResult> InterchangeManager::import_asset_async(const std::string& content_path,
                                                                     const SourceData& source,
                                                                     const ImportAssetParameters& parameters) {
    auto job = std::make_shared<Job>();
    job->source = source;
    job->result = std::make_shared<ImportResult>();
    // Copied by value, so later edits to the caller's pipeline cannot change this import. A null
    // pipeline means the defaults.
    const GenericAssetsPipeline pipeline = parameters.pipeline ? *parameters.pipeline : GenericAssetsPipeline{};
    job->settings = settings_of(pipeline, source);
    job->target.folder = content_path;
    job->target.replace_existing = parameters.replace_existing;
    job->target.skeleton = pipeline.common_skeletal_meshes_and_animations.skeleton;
    // Bone names are taken now, on the game thread, for the commit step.
    if (auto skeleton = job->target.skeleton.lock()) job->target.bone_names = bone_names_of(*skeleton);

    const std::string package = assets::package_in_folder(content_path, job->settings.asset_name);
    // A name that fails here finishes the result before returning and queues nothing. So any
    // on_done callback the caller adds afterwards runs at once, on the caller's own thread.
    if (!assets::is_valid_package_name(package)) {
        ImportReport refused;
        tell(refused, true,
             "Cannot import " + source.file.string() + " as " + package + ": not a package name under /Game/");
        job->result->finish({}, std::move(refused));
        return job->result;
    }
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(job);
        // The first queued import starts the worker, under the same lock as the push, so two calls
        // cannot both start one.
        if (!worker_.joinable()) worker_ = std::thread([this] { run_worker(); });
    }
    wake_.notify_one();
    return job->result;
}

void InterchangeManager::run_worker() {
    while (true) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            // stopping_ is checked before the queue, so a stop wins over pending jobs.
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs outside the lock so that new imports can be queued while a file is translated.
        run_job(*job);
    }
}

void InterchangeManager::run_job(const Job& job) {
    auto translation = std::make_shared<Translation>();
    std::vector<std::uint8_t> read;
    // Bytes given in memory take precedence, and the file is then never opened. A failed read
    // becomes an error message and leaves the translation without content.
    if (job.source.bytes != nullptr) {
        *translation = translate_glb(*job.source.bytes, job.settings);
    } else if (!read_file(job.source.file, read)) {
        translation->messages.push_back({true, "Cannot read " + job.source.file.string()});
    } else {
        *translation = translate_glb(read, job.settings);
    }
    auto told = std::make_shared<ImportReport>();
    for (auto& message : translation->messages) {
        // Each worker message is logged here with the file name in front, e.g. "hero.glb: ...".
        tell(*told, message.error, job.source.file.filename().string() + ": " + message.text);
    }
    told->node_extras = std::move(translation->node_extras);
    // The commit runs on the game thread. The translation and the report are captured by shared
    // pointer rather than copied into the callable, and the content is moved out only inside it.
    loop_.post(
        [&registry = registry_, target = job.target, file = job.source.file, result = job.result, translation, told] {
            std::vector<std::weak_ptr<assets::Object>> objects;
            if (translation->content) objects = commit_import(registry, std::move(*translation->content), target);
            // This error is added only when a translation had content but the commit returned no
            // object. A translation without content reports only the worker's messages.
            if (objects.empty() && translation->content)
                tell(*told, true, "Nothing was imported from " + file.string());
            result->finish(std::move(objects), std::move(*told));
        });
}

}  // namespace host::interchange
